#include "configurationrule.h"

#include "append_file.h"
#include "config_check.h"
#include "configkeyoptions.h"
#include "file_content_check.h"
#include "ovpn_syntax.h"
#include "secret_bounds.h"
#include "secret_wipe.h"
#include "service_reports.h"
#include "vpnmessages.h"

#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QPair>
#include <QScopeGuard>
#include <QSet>

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

bool ConfigurationRule::runsAsItStands(const QString& copy)
{
    // Root's own file in a folder only root may write is run as it stands when root asks for it.
    if (::getuid() != 0)
        return false;
    if (const auto facts = inspectFile(copy))
        return facts->fileOwner == 0 && facts->folderOwner == 0 && !facts->shared;
    // Not written yet: root writes it into the folder.
    const QFileInfo folder(QFileInfo(copy).absolutePath());
    return folder.ownerId() == 0 && !(folder.permissions() & (QFileDevice::WriteGroup | QFileDevice::WriteOther));
}

QStringList ConfigurationRule::refusals(const QString& path, const QString& copy)
{
    return runsAsItStands(copy) ? QStringList() : worded(refusalsOf(path));
}

ConfigurationRule::AtConnect ConfigurationRule::atConnect(const QString& path, const QString& kind,
                                                          const QStringList& args)
{
    // Refused for where the file lies or that it could not be read: its lines were not checked.
    for (const char* whole : {reports::kRefusedPath, reports::kRefusedRootFolder, reports::kRefusedUnreadable})
        if (kind == QLatin1String(whole))
            return {};
    // The service checked the same file by the same rule, and stopped at its first refusal: the
    // first one of this kind and these parameters here lies on its line.
    const std::vector<reports::Report> found = refusalsOf(path);
    AtConnect told;
    for (const reports::Report& r : found)
        if (r.kind == kind && r.args == args) {
            told.line = r.line;
            break;
        }
    const QStringList all = worded(found);
    const QString alone = worded({{kind, args, told.line}}).value(0);
    if (all != QStringList{alone})
        told.besides = all;
    return told;
}

QStringList ConfigurationRule::leftOut(const QString& path, const QString& copy)
{
    QStringList lines;
    if (runsAsItStands(copy))
        return lines;
    for (const reports::Report& r : refusalsOf(path, true))
        lines << VpnMessages::onLine(VpnMessages::reported(r.kind, r.args), r.line);
    return lines;
}

std::vector<reports::Report> ConfigurationRule::refusalsOf(const QString& path, bool leftOut)
{
    ConfigFiles files;
    // Its size is told here, on her line: a regular file she reaches, relative names taken from
    // the configuration's folder.
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    files.size = [folder](const QByteArray& name) -> std::optional<qint64> {
        struct stat st {};
        const QByteArray at = name.startsWith('/') ? name : folder + '/' + name;
        if (name.isEmpty() || ::lstat(at.constData(), &st) != 0 || !S_ISREG(st.st_mode))
            return std::nullopt;
        return qint64(st.st_size);
    };
    // The service reads her files at Connect, with her rights; here, as she, each that openvpn
    // could take inline is read to be judged as openvpn loads it. A larger one (a CA bundle
    // openvpn reads as a file), or one that cannot be read here, is the service's to tell.
    std::vector<QByteArray> held;
    QSet<QByteArray> unread;
    files.read = [&files, &held, &unread, folder](const QByteArray& name, QString*) -> std::optional<QByteArray> {
        const std::optional<qint64> size = files.size(name);
        QFile file(QFile::decodeName(name.startsWith('/') ? name : folder + '/' + name));
        if (!size || *size >= qint64(kInlineBuffer) || !file.open(QIODevice::ReadOnly)) {
            unread.insert(name);
            return QByteArray();
        }
        held.push_back(file.read(*size));
        return held.back();
    };
    files.judgeBytes = [&unread](const QByteArray& name) { return !unread.contains(name); };
    const auto wipeHeld = qScopeGuard([&held] {
        for (QByteArray& bytes : held)
            secret::wipe(bytes);
    });
    // Modules come only on key lines, which are the client's own.
    files.resolveModule = [](const QString& module) { return module; };
    files.deviceAllowed = [](const QString& device) { return deviceOfUser(device, ::getuid()); };
    // The whole file, its bytes as they are, the key lines left blank (the client writes its
    // own): every refusal names the line of the user's file, as the service names it.
    const QByteArrayList lines = configkeys::readLines(path);
    const QByteArray text = configkeys::blankKeyLines(lines).join();
    if (leftOut)
        return configurationLeftOut(text, files);
    std::vector<reports::Report> found = configurationRefusals(text, files);
    // Her container is held to what her agent takes, and judged by what it shows without her
    // password, told here on her own line, as at Connect (her key lines are the client's own,
    // so the check above did not see it).
    const QByteArray whole = lines.join();
    for (const ovpnsyntax::Item& item : ovpnsyntax::read(std::string_view(whole.constData(), size_t(whole.size())))) {
        if (item.kind != ovpnsyntax::Item::Kind::Option || item.name != "pkcs12" || item.args.size() != 1)
            continue;
        const QByteArray name = QByteArray::fromStdString(item.args.front());
        const QString option = QStringLiteral("pkcs12"), file = QString::fromUtf8(name);
        const std::optional<qint64> size = files.size(name);
        if (size && *size > secretbounds::kContainerBytes) {
            found.push_back({reports::kRefusedFileCause,
                             {option, file, QStringLiteral("container-too-large"),
                              QString::number(secretbounds::kContainerBytes / (1024 * 1024))},
                             item.line});
            continue;
        }
        const std::optional<QByteArray> der = files.read(name, nullptr);
        if (!der || !files.judgeBytes(name))
            continue;
        if (const filecontent::Read read = filecontent::judgeContainer(*der); read.fault)
            found.push_back(filecontent::refusal(option, file, *read.fault, item.line));
    }
    return found;
}

namespace {

// The heading the options refused for one cause are named under, in the order they come.
QString causeHeading(const QString& kind, const QString& cause)
{
    static const struct {
        const char* cause;
        const char* text;
    } causes[] = {
        {"runs", QT_TRANSLATE_NOOP("MainWindow", "Options that would run a program as root: %1")},
        {"loads", QT_TRANSLATE_NOOP("MainWindow", "Options that would load code into the VPN program, which runs as root: %1")},
        {"binds", QT_TRANSLATE_NOOP("MainWindow", "Options that would bind a local port or network device as root: %1")},
        {"writes", QT_TRANSLATE_NOOP("MainWindow", "Options that would write a file as root: %1")},
        {"reads", QT_TRANSLATE_NOOP("MainWindow", "Options that would read a file or folder as root: %1")},
        {"system", QT_TRANSLATE_NOOP("MainWindow", "Options that would change how the VPN program runs as root: %1")},
        {"server", QT_TRANSLATE_NOOP("MainWindow", "Options of a server (the VPN program runs as a client): %1")},
        {"management", QT_TRANSLATE_NOOP("MainWindow", "Options that would take the VPN program's management link, which is "
                                                       "the service's own: %1")},
        {"standalone", QT_TRANSLATE_NOOP("MainWindow", "Options that make openvpn do something else than connect: %1")},
        {"removed", QT_TRANSLATE_NOOP("MainWindow", "Options openvpn 2.6 does not take in a configuration file: %1")},
    };
    if (kind == QLatin1String(reports::kRefusedOption))
        return ConfigurationRule::tr("Options the service does not allow: %1");
    if (kind == QLatin1String(reports::kRefusedUnknown))
        return ConfigurationRule::tr("Options openvpn 2.6 does not know: %1");
    for (const auto& c : causes)
        if (cause == QLatin1String(c.cause))
            return QCoreApplication::translate("MainWindow", c.text);
    return {};
}

} // namespace

QStringList ConfigurationRule::worded(const std::vector<reports::Report>& found)
{
    // Options refused for one cause are named together, under its heading.
    QList<QPair<QString, QStringList>> groups;
    QStringList others;
    for (const reports::Report& r : found) {
        const bool named = (r.kind == QLatin1String(reports::kRefusedOption) && r.args.size() == 1) ||
                           (r.kind == QLatin1String(reports::kRefusedUnknown) && r.args.size() == 1) ||
                           (r.kind == QLatin1String(reports::kRefusedForbidden) && r.args.size() == 2);
        const QString heading = named ? causeHeading(r.kind, r.args.value(1)) : QString();
        if (!heading.isEmpty()) {
            auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == heading; });
            if (it == groups.end())
                it = groups.insert(groups.end(), {heading, {}});
            it->second << VpnMessages::onLine(r.args[0], r.line);
            continue;
        }
        // A kind this client does not know is named as the service sends it.
        const QString worded = VpnMessages::reportedOnLine(r.kind, r.args, r.line);
        const QString raw = r.kind + QLatin1Char(' ') + r.args.join(QLatin1Char(' '));
        others << (worded.isEmpty() ? VpnMessages::onLine(raw, r.line) : worded);
    }
    QStringList out;
    for (const auto& g : groups)
        out << g.first.arg(g.second.join(QLatin1String(", ")));
    return out + others;
}
