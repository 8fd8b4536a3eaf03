#include "configurationimport.h"

#include "chainfile.h"
#include "configurationrule.h"
#include "configkeyoptions.h"
#include "file_content_check.h"
#include "option_classes.h"
#include "ovpnoptions.h"
#include "pkcs12_parser.h"
#include "secret_wipe.h"
#include "userbytes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QScopeGuard>

#include <utility>

namespace {

constexpr int kMaxOptionChars = 1024;
constexpr qsizetype kMaxFileBytes = 16 * 1024 * 1024;

enum class CopyResult { Copied, Refused, Failed, Unreadable };

QString tr(const char* text)
{
    return QCoreApplication::translate("MainWindow", text);
}

// The question before a file of the configuration folder is replaced, saying where it lies:
// a link there is replaced itself, never written through.
QString replaceQuestion(const QString& destination)
{
    const std::optional<QString> link = userbytes::linkTarget(destination);
    if (!link)
        return tr("The configuration folder already holds another file %1. Overwrite it with the one the "
                  "configuration names?")
            .arg(userbytes::shown(destination));
    const QString target = userbytes::shown(
        QFileInfo(*link).isAbsolute() ? *link : QFileInfo(destination).absolutePath() + QLatin1Char('/') + *link);
    if (!userbytes::isFile(destination))
        return tr("The configuration folder holds %1, a link to %2, where no file is. Put the imported file in place "
                  "of the link?")
            .arg(userbytes::shown(destination), target);
    return tr("The configuration folder holds %1, a link to the file %2. Put the imported file in place of the "
              "link? %2 itself stays as it is.")
        .arg(userbytes::shown(destination), target);
}

// Puts `bytes` (read from `source`) into `destination`: the source itself, or a file already
// holding these bytes, is left as it is; another file of that name (or a link of that name) is
// replaced only when the user agrees. `created` gets the destination when nothing of that name
// was there.
CopyResult copyInto(const QString& source, const QString& destination, const QByteArray& bytes,
                    const std::function<bool(const QString&)>& ask, QString& created)
{
    // A link of that name is asked about and replaced, also one to these very bytes: the
    // service reads her files only where no link leads.
    const bool link = userbytes::linkTarget(destination).has_value();
    if (!link && userbytes::sameFile(source, destination))
        return CopyResult::Copied;
    const bool existed = link || userbytes::isFile(destination);
    if (existed && !link) {
        std::optional<QByteArray> there = userbytes::read(destination, bytes.size());
        // The bytes may be a key: compared in a time that does not depend on them.
        bool same = there && there->size() == bytes.size();
        if (same) {
            unsigned char diff = 0;
            for (qsizetype i = 0; i < bytes.size(); ++i)
                diff |= static_cast<unsigned char>(there->at(i) ^ bytes.at(i));
            same = diff == 0;
        }
        if (there)
            secret::wipe(*there);
        if (same)
            return CopyResult::Copied;
    }
    if (existed && !ask(replaceQuestion(destination)))
        return CopyResult::Refused;
    if (!userbytes::writeWhole(destination, bytes))
        return CopyResult::Failed;
    if (!existed)
        created = destination;
    return CopyResult::Copied;
}

// Copies a chain file into `folder`, as PEM certificates (openvpn reads no other form): a
// DER or PKCS#7 chain is written as `<name>.pem` beside the original name. `name` gets the
// file name the copy has in the folder.
CopyResult copyChain(const QString& source, const QString& folder, QString& name,
                     const std::function<bool(const QString&)>& ask, QString& created)
{
    QFile in;
    if (!userbytes::open(in, source, QIODevice::ReadOnly))
        return CopyResult::Failed;
    const QByteArray bytes = in.read(kMaxFileBytes + 1);
    if (in.error() != QFileDevice::NoError)
        return CopyResult::Failed;
    const std::optional<chainfile::Pem> pem = chainfile::asPem(bytes);
    if (!pem)
        return CopyResult::Unreadable;
    const QFileInfo info(source);
    name = info.fileName();
    if (pem->converted) {
        name = info.completeBaseName() + QStringLiteral(".pem");
        if (name == info.fileName())
            name = info.completeBaseName() + QStringLiteral(".chain.pem"); // keeps the original
    }
    return copyInto(source, QDir::toNativeSeparators(folder + QLatin1Char('/') + name), pem->text, ask, created);
}

} // namespace

QString ConfigurationImport::chooseFile()
{
    return m_hooks.prompts()->openFile(m_hooks.parent, tr("Open file config"), tr("Config Files (*.ovpn *.tessaly *.orvn)"));
}

bool ConfigurationImport::chooseChain(QString& path)
{
    const QString chosen =
        m_hooks.prompts()->openFile(m_hooks.parent, tr("Choose certificate chain"), tr("Certificate chain (*.pem *.crt *.cer *.p7b)"));
    if (chosen.isEmpty())
        return false;
    path = QDir::toNativeSeparators(chosen);
    return true;
}

std::optional<ovpn::ParsedConfig> ConfigurationImport::readable(const QString& confPath)
{
    ovpn::ParsedConfig parsed = ovpn::parseConfigurationFile(confPath);
    if (parsed.ok)
        return parsed;
    m_hooks.showMessage(QObject::tr("The configuration file %1 cannot be read: %2")
                            .arg(QDir::toNativeSeparators(confPath), parsed.error));
    return std::nullopt;
}

bool ConfigurationImport::admissible(const QString& confPath, bool& overwrite)
{
    const std::optional<ovpn::ParsedConfig> parsed = readable(confPath);
    if (!parsed)
        return false;
    // openvpn refuses a file without an option ("You must define TUN/TAP device"), also root's.
    if (parsed->options.options().isEmpty()) {
        m_hooks.showMessage(tr("The configuration %1 was not imported: it holds no openvpn option (the file is empty "
                               "or holds only comments)")
                                .arg(QDir::toNativeSeparators(userbytes::shown(confPath))));
        return false;
    }
    const QString destination = QDir::toNativeSeparators(m_hooks.configurationFolder() + QLatin1Char('/') +
                                                         QFileInfo(confPath).fileName());
    // What the service would refuse at every Connect is named now, all of it, and nothing is
    // imported: the user mends the file first.
    const QStringList refused = ConfigurationRule::refusals(confPath, destination);
    if (!refused.isEmpty()) {
        m_hooks.showMessage(tr("The configuration %1 was not imported: the service would refuse it at every Connect.")
                                .arg(QDir::toNativeSeparators(confPath)) +
                            QLatin1Char('\n') + refused.join(QLatin1Char('\n')));
        return false;
    }
    // openvpn asks for a user name and password at every Connect, which this client cannot
    // give (it answers a static challenge only): told now, before a key container is asked for.
    if (!parsed->options.exists(QStringLiteral("static-challenge"))) {
        // So does her file or block of a user name alone (openvpn asks for both, through the
        // service).
        const auto nameAlone = [&confPath](const QString& value) {
            if (value.contains(QLatin1Char('\n'))) {
                const QByteArray block = userbytes::bytes(value);
                return filecontent::userNameAlone(std::string_view(block.constData(), size_t(block.size())), true);
            }
            if (value == QLatin1String("stdin"))
                return true;
            const QString file = QFileInfo(value).isAbsolute() ? value : QFileInfo(confPath).absolutePath() + QLatin1Char('/') + value;
            std::optional<QByteArray> bytes = userbytes::read(file, 2 * filecontent::kUserPassBytes);
            const bool alone =
                bytes && filecontent::userNameAlone(std::string_view(bytes->constData(), size_t(bytes->size())), false);
            if (bytes)
                secret::wipe(*bytes);
            return alone;
        };
        for (const ovpn::Option& o : parsed->options.options()) {
            if (o.name != QLatin1String("auth-user-pass") || !(o.args.isEmpty() || nameAlone(o.args.first())))
                continue;
            m_hooks.showMessage(tr("The configuration %1 was not imported: auth-user-pass (line %2) makes openvpn ask "
                                   "for a user name and password at every Connect, which this client cannot supply.")
                                    .arg(QDir::toNativeSeparators(userbytes::shown(confPath)))
                                    .arg(o.line));
            return false;
        }
    }
    // Asked before any key or password is: the answer may end the import. A link of that name
    // is replaced itself, and said where it leads.
    const std::optional<QString> link = userbytes::linkTarget(destination);
    overwrite = link || QFileInfo::exists(destination);
    const QString question =
        link ? replaceQuestion(destination)
             : tr("The configuration \"%1\" already exists (%2). Overwrite it?").arg(QFileInfo(confPath).baseName(), destination);
    if (overwrite && !m_hooks.askYesNo(question)) {
        m_hooks.configurationsChanged();
        return false;
    }
    return true;
}

bool ConfigurationImport::importChain(const QString& confPath, QString& option)
{
    const std::optional<ovpn::ParsedConfig> read = readable(confPath);
    if (!read)
        return false;
    const ovpn::ParsedConfig& parsed = *read;
    QString ca;
    // An inline <ca> block travels inside the configuration: nothing to copy.
    if (configkeys::optionNames(configkeys::readLinesWithoutKeyOptions(confPath)).contains(QStringLiteral("<ca>")) ||
        parsed.options.firstArg(QStringLiteral("ca"), kMaxOptionChars, ca) != ovpn::OptionList::Arg::Ok || ca.isEmpty())
        return true;
    const QString folder = m_hooks.configurationFolder();
    auto askOverwrite = m_hooks.askYesNo;
    // The value names a file, relative to the configuration's folder as openvpn reads it there;
    // its copy lands directly in the configuration folder under its file name, never elsewhere.
    const QString source = QDir::toNativeSeparators(
        QFileInfo(ca).isAbsolute() ? ca : QFileInfo(confPath).absolutePath() + QLatin1Char('/') + ca);
    const QString name = QFileInfo(ca).fileName();
    const bool plainName = !name.isEmpty() && name != QLatin1String("..") && name != QLatin1String(".");
    auto unreadable = [this](const QString& path) {
        m_hooks.showMessage(tr("The certificate chain %1 holds no certificate openvpn can read (PEM, DER or PKCS#7 "
                               "expected); the configuration was not imported")
                                .arg(QDir::toNativeSeparators(userbytes::shown(path))));
        return false;
    };
    if (plainName && userbytes::isFile(source)) {
        QString copied;
        const CopyResult r = copyChain(source, folder, copied, askOverwrite, m_createdChain);
        if (r == CopyResult::Refused)
            return false;
        if (r == CopyResult::Unreadable)
            return unreadable(source);
        if (r == CopyResult::Copied) {
            if (copied != ca)
                option = copied;
            return true;
        }
    } else {
        m_hooks.showWarning(tr("Certificate chain file does not exist"));
    }
    QString chosen;
    if (!chooseChain(chosen))
        return false;
    QString copied;
    const CopyResult r = copyChain(chosen, folder, copied, askOverwrite, m_createdChain);
    if (r == CopyResult::Unreadable)
        return unreadable(chosen);
    if (r != CopyResult::Copied)
        return false;
    option = copied;
    return true;
}

bool ConfigurationImport::importFiles(const QString& confPath, QStringList& created)
{
    const std::optional<ovpn::ParsedConfig> read = readable(confPath);
    if (!read)
        return false;
    const QString folder = m_hooks.configurationFolder();
    const QString from = QFileInfo(confPath).absolutePath();
    QStringList untold, named;
    // The lines openvpn reads files for: also those of <connection> blocks (at their lines in
    // her file) and those behind "setenv opt", which openvpn takes when it knows them.
    QList<ovpn::Option> lines;
    for (const ovpn::Option& o : read->options.options()) {
        ovpn::OptionList inner;
        if (o.name == QLatin1String("connection") && o.args.size() == 1 && inner.parse(o.args.first())) {
            for (ovpn::Option i : inner.options()) {
                i.line += o.line;
                lines << i;
            }
        } else if (o.name == QLatin1String("setenv") && o.args.size() >= 2 && o.args.first() == QLatin1String("opt")) {
            lines << ovpn::Option{o.args[1], o.args.mid(2), o.line};
        } else {
            lines << o;
        }
    }
    for (const ovpn::Option& o : std::as_const(lines)) {
        // The options whose files the service reads as the user at Connect; the chain has its
        // own step, and the chosen container or token replaces the key lines in the copy.
        const std::optional<ovpnsyntax::OptionRule> rule = ovpnsyntax::optionRule(o.name.toStdString());
        if (!rule || rule->kind != ovpnsyntax::OptionClass::Files || o.name == QLatin1String("ca") ||
            configkeys::replacedByContainer().contains(o.name) || o.args.isEmpty())
            continue;
        const QString& value = o.args.first();
        // An inline block, or a path openvpn reads where it is.
        if (value.isEmpty() || value.contains(QLatin1Char('\n')) || value == QLatin1String("[[INLINE]]") ||
            value.startsWith(QLatin1Char('/')) || named.contains(value))
            continue;
        named << value;
        const QString line = userbytes::shown(tr("%1 %2 (line %3)").arg(o.name, value, QString::number(o.line)));
        // Only a file beside the configuration is copied, under its own name: nothing is ever
        // written outside the configuration folder, nor into a folder of it.
        const bool plainName = !value.contains(QLatin1Char('/')) && value != QLatin1String(".") &&
                               value != QLatin1String("..") &&
                               !(o.name == QLatin1String("crl-verify") && o.args.value(1) == QLatin1String("dir"));
        if (!plainName) {
            untold << tr("%1: not a file beside the configuration, not copied").arg(line);
            continue;
        }
        const QString source = QDir::toNativeSeparators(from + QLatin1Char('/') + value);
        // A link beside her profile may lead anywhere (her notes): named before it is followed.
        if (const std::optional<QString> link = userbytes::linkTarget(source)) {
            const QString target = userbytes::shown(
                QFileInfo(*link).isAbsolute() ? *link : from + QLatin1Char('/') + *link);
            if (!userbytes::isFile(source)) {
                untold << tr("%1: a link to %2, where no file is").arg(line, target);
                continue;
            }
            if (!m_hooks.askYesNo(tr("%1 names %2, a link to the file %3. Copy that file into the configuration "
                                     "folder as %4?")
                                      .arg(line, userbytes::shown(source), target, value))) {
                untold << tr("%1: a link to %2, not copied").arg(line, target);
                continue;
            }
        }
        if (!userbytes::isFile(source)) {
            untold << tr("%1: the file does not exist").arg(line);
            continue;
        }
        std::optional<QByteArray> bytes = userbytes::read(source, kMaxFileBytes);
        if (!bytes) {
            untold << tr("%1: the file cannot be read").arg(line);
            continue;
        }
        const QString destination = QDir::toNativeSeparators(folder + QLatin1Char('/') + value);
        QString made;
        const CopyResult r = copyInto(source, destination, *bytes, m_hooks.askYesNo, made);
        secret::wipe(*bytes); // a key file, often
        if (!made.isEmpty())
            created << made;
        if (r == CopyResult::Refused)
            return false;
        if (r != CopyResult::Copied) {
            m_hooks.showMessage(tr("The file %1 could not be copied into %2; the configuration was not imported")
                                    .arg(userbytes::shown(source), userbytes::shown(folder)));
            return false;
        }
    }
    // Said once; the import goes on, and openvpn names the file again at Connect.
    if (!untold.isEmpty())
        m_hooks.showWarning(tr("The configuration %1 names files that were not copied beside it; Connect fails until "
                               "they are in %2:")
                                .arg(QDir::toNativeSeparators(userbytes::shown(confPath)), userbytes::shown(folder)) +
                            QLatin1Char('\n') + untold.join(QLatin1Char('\n')));
    return true;
}

void ConfigurationImport::run()
{
    const QString path = chooseFile();
    if (path.isEmpty())
        return;
    m_createdChain.clear();
    bool overwrite = false;
    if (!admissible(path, overwrite))
        return;
    QString chain;
    QMap<QString, QString> options;
    if (!importChain(path, chain))
        return;
    // An import that ends before the configuration is written leaves no file of its own.
    bool written = false;
    QStringList created;
    if (const QString chainFile = std::exchange(m_createdChain, QString()); !chainFile.isEmpty())
        created << chainFile;
    const auto dropCreated = qScopeGuard([&] {
        if (!written)
            for (const QString& file : std::as_const(created))
                userbytes::remove(file);
    });
    if (!importFiles(path, created))
        return;
    if (!chain.isEmpty())
        options[QStringLiteral("ca")] = configkeys::quotedArgument(chain);
    // Her key is the container inside her file: there is nothing to choose, and her key lines
    // stay as she wrote them. Its password is asked at Connect.
    if (configkeys::keyIsInlineContainer(path)) {
        const QString stored = m_hooks.storeAsWritten(path, options, overwrite);
        written = !stored.isEmpty();
        if (written)
            finishImport(path, stored, QString(), false);
        m_hooks.configurationsChanged();
        return;
    }
    const ovpn::ParsedConfig parsed = ovpn::parseConfigurationFile(path);
    // The container the imported file names, found beside it as openvpn would find it there.
    QString containerPath = configkeys::containerFileOf(path, parsed.options);
    int type = configkeys::containerTypeOf(parsed.options);
    QString password;
    const secret::WipeOnExit wipePassword(password);
    bool save = false;
    TokenInfo token;
    const QPointer<QWidget> alive(m_hooks.parent);
    for (;;) {
        const bool chosen = m_hooks.chooseContainer(containerPath, type, password, save, token);
        if (!alive || !chosen)
            return;
        // A password that is kept or given must open the container: a wrong one is said at once,
        // not at the first connection, and the user types it again or cancels the import.
        if (type != ContainerChoice::File || (password.isEmpty() && !save))
            break;
        QByteArray secretBytes = password.toUtf8();
        const Pkcs12PasswordCheck check =
            pkcs12FilePasswordCheck(userbytes::bytes(containerPath).constData(), secretBytes.constData());
        secret::wipe(secretBytes);
        if (check != Pkcs12PasswordCheck::Refused)
            break;
        secret::wipe(password);
        m_hooks.showMessage(tr("The password does not open the key container %1. Type it again, or cancel the "
                               "import: nothing has been imported yet.")
                                .arg(QDir::toNativeSeparators(userbytes::shown(containerPath))));
        if (!alive)
            return;
    }
    QString stored;
    // Any token choice binds the token: token lines here name whatever module serves the token.
    if (type == ContainerChoice::ActiveToken) {
        QString certificateId;
        if (m_hooks.chooseTokenCertificate(token.tokenId, token.slot, certificateId, password))
            stored = m_hooks.storeWithToken(path, certificateId, options, overwrite);
    } else if (type == ContainerChoice::PassiveToken) {
        stored = m_hooks.storeWithToken(path, QStringLiteral("@"), options, overwrite);
    } else {
        stored = m_hooks.storeWithPkcs12(path, containerPath, options, overwrite);
    }
    written = !stored.isEmpty();
    if (written)
        finishImport(path, stored, password, save);
    m_hooks.configurationsChanged();
}

void ConfigurationImport::finishImport(const QString& path, const QString& stored, const QString& password, bool save)
{
    m_hooks.rememberPassword(stored, password, save);
    const auto tell = m_hooks.showInformation ? m_hooks.showInformation : m_hooks.showMessage;
    // Her lines the copy holds otherwise (bound to the key she chose, the chain's copy) are each named.
    QStringList changed;
    for (const configkeys::LineChange& c : configkeys::changedLines(configkeys::readLines(path), configkeys::readLines(stored))) {
        if (!c.now.isEmpty())
            changed << tr("line %1: %2").arg(QString::number(c.first), userbytes::shown(userbytes::text(c.now)));
        else if (c.last > c.first)
            changed << tr("lines %1-%2 (<%3>): left out").arg(QString::number(c.first), QString::number(c.last), c.block);
        else
            changed << tr("line %1: left out").arg(c.first);
    }
    if (!changed.isEmpty())
        tell(tr("The configuration %1 was imported with these of its lines changed:")
                 .arg(QDir::toNativeSeparators(userbytes::shown(path))) +
             QLatin1Char('\n') + changed.join(QLatin1Char('\n')));
    // Said once, here: the file keeps the lines, and the service leaves them out at every Connect.
    const QStringList leftOut = ConfigurationRule::leftOut(path, stored);
    if (!leftOut.isEmpty())
        tell(tr("The configuration %1 was imported. The service leaves these lines of it out of what it runs:")
                .arg(QDir::toNativeSeparators(userbytes::shown(path))) +
            QLatin1Char('\n') + leftOut.join(QLatin1Char('\n')));
}
