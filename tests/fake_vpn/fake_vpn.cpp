// A scriptable stand-in for the VPN program. Its "configuration file" is a script; it records
// its command line in "argv.txt" and every management command it receives in "commands.log",
// both in its working folder (the folder of the configuration).
//
// Script lines:
//   stdout <text> | stderr <text>   print a line on that channel
//   rawout <text>                   print text on standard output in one write, without a line
//                                   end ("\n" in it becomes a line feed)
//   listen                          open the management socket given by --management
//   accept                          wait for the service to connect
//   send <text>                     send one line to the service
//   sendraw <text>                  send text without a line end ("\n" in it becomes a line feed,
//                                   "\r" a carriage return)
//   burst <count> <text>            send <count> lines "<text> <n>" in one write
//   expect <text>                   read commands until one equals <text> (10 s, else exit 99)
//   sleep <ms>                      pause
//   serve                           read commands until "signal SIGTERM" (exit 0) or the end
//   exit <code>                     end with that exit code
//   ignore-term                     ignore SIGTERM, and "signal SIGTERM" from the service too
// A script line may follow "#fake ": a comment to the client's reading of the configuration,
// for text openvpn's syntax would refuse (a backslash before an "x", say).
#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTextStream>
#include <QThread>
#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace {

QLocalServer* g_server = nullptr;
QLocalSocket* g_client = nullptr;
bool g_ignoreTerm = false;

void record(const char* file, const QString& line)
{
    QFile f(QString::fromLatin1(file));
    if (f.open(QIODevice::WriteOnly | QIODevice::Append)) {
        f.write(line.toUtf8() + '\n');
        f.close();
    }
}

QString argAfter(const QStringList& args, const QString& name, int offset = 1)
{
    const qsizetype i = args.indexOf(name);
    return i >= 0 && i + offset < args.size() ? args[i + offset] : QString();
}

// Reads one command from the service, recording it; empty when the peer is gone.
QString readCommand(int timeoutMs)
{
    while (g_client && !g_client->canReadLine()) {
        if (g_client->state() != QLocalSocket::ConnectedState || !g_client->waitForReadyRead(timeoutMs))
            return QString();
    }
    if (!g_client)
        return QString();
    const QString line = QString::fromUtf8(g_client->readLine()).chopped(1);
    record("commands.log", line);
    if (line == QLatin1String("signal SIGTERM") && !g_ignoreTerm) {
        g_client->disconnectFromServer();
        std::exit(0);
    }
    return line;
}

void sendBytes(const QByteArray& data)
{
    if (!g_client)
        return;
    g_client->write(data);
    g_client->waitForBytesWritten(5000);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    for (const QString& a : args)
        record("argv.txt", a);

    QFile script(argAfter(args, QStringLiteral("--config")));
    if (!script.open(QIODevice::ReadOnly | QIODevice::Text))
        return 98;
    const QStringList lines = QString::fromUtf8(script.readAll()).split(QLatin1Char('\n'));
    const QString socketPath = argAfter(args, QStringLiteral("--management"));

    for (QString raw : lines) {
        if (raw.startsWith(QLatin1String("#fake ")))
            raw = raw.mid(6);
        const QString cmd = raw.section(QLatin1Char(' '), 0, 0);
        const QString rest = raw.section(QLatin1Char(' '), 1);
        if (cmd == QLatin1String("stdout") || cmd == QLatin1String("rawout")) {
            std::fputs(rest.toUtf8().replace("\\n", "\n").constData(), stdout);
            if (cmd == QLatin1String("stdout"))
                std::fputc('\n', stdout);
            std::fflush(stdout);
        } else if (cmd == QLatin1String("stderr")) {
            std::fprintf(stderr, "%s\n", rest.toUtf8().constData());
            std::fflush(stderr);
        } else if (cmd == QLatin1String("listen")) {
            g_server = new QLocalServer;
            if (argAfter(args, QStringLiteral("--management"), 2) != QLatin1String("unix") ||
                !g_server->listen(socketPath))
                return 97;
        } else if (cmd == QLatin1String("accept")) {
            if (!g_server || !g_server->waitForNewConnection(30000))
                return 96;
            g_client = g_server->nextPendingConnection();
        } else if (cmd == QLatin1String("send")) {
            sendBytes(rest.toUtf8() + '\n');
        } else if (cmd == QLatin1String("sendraw")) {
            sendBytes(rest.toUtf8().replace("\\n", "\n").replace("\\r", "\r"));
        } else if (cmd == QLatin1String("burst")) {
            const int count = rest.section(QLatin1Char(' '), 0, 0).toInt();
            const QByteArray text = rest.section(QLatin1Char(' '), 1).toUtf8();
            QByteArray data;
            for (int i = 0; i < count; ++i)
                data += text + ' ' + QByteArray::number(i) + '\n';
            sendBytes(data);
        } else if (cmd == QLatin1String("expect")) {
            for (;;) {
                const QString got = readCommand(10000);
                if (got.isNull())
                    return 99;
                if (got == rest)
                    break;
            }
        } else if (cmd == QLatin1String("ignore-term")) {
            std::signal(SIGTERM, SIG_IGN);
            g_ignoreTerm = true;
        } else if (cmd == QLatin1String("sleep")) {
            QThread::msleep(rest.toULong());
        } else if (cmd == QLatin1String("serve")) {
            while (!readCommand(60000).isNull()) {
            }
            return 0;
        } else if (cmd == QLatin1String("exit")) {
            if (g_client) {
                g_client->flush();
                g_client->waitForBytesWritten(1000);
            }
            return rest.toInt();
        }
    }
    return 0;
}
