#include "configurationrule.h"

#include "append_file.h"
#include "config_check.h"
#include "configkeyoptions.h"
#include "service_reports.h"
#include "vpnmessages.h"

#include <QFileInfo>

#include <unistd.h>

namespace {

// Root's own file in a folder only root may write is run as it stands when root asks for it.
bool runsAsItStands(const QString& copy)
{
    if (::getuid() != 0)
        return false;
    if (const auto facts = inspectFile(copy))
        return facts->fileOwner == 0 && facts->folderOwner == 0 && !facts->shared;
    // Not written yet: root writes it into the folder.
    const QFileInfo folder(QFileInfo(copy).absolutePath());
    return folder.ownerId() == 0 && !(folder.permissions() & (QFileDevice::WriteGroup | QFileDevice::WriteOther));
}

} // namespace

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
    const QString alone =
        kind == QLatin1String(reports::kRefusedOption)
            ? tr("Options the service does not allow: %1").arg(VpnMessages::onLine(args.value(0), told.line))
            : VpnMessages::reportedOnLine(kind, args, told.line);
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
    // A file the configuration names is read by the service at Connect, with the user's rights.
    files.read = [](const QString&, QString*) -> std::optional<QByteArray> { return QByteArray(); };
    // Modules come only on key lines, which are the client's own.
    files.resolveModule = [](const QString& module) { return module; };
    files.deviceAllowed = [](const QString& device) { return deviceOfUser(device, ::getuid()); };
    // The whole file, its bytes as they are, the key lines left blank (the client writes its
    // own): every refusal names the line of the user's file, as the service names it.
    const QByteArray text = configkeys::blankKeyLines(configkeys::readLines(path)).join();
    return leftOut ? configurationLeftOut(text, files) : configurationRefusals(text, files);
}

QStringList ConfigurationRule::worded(const std::vector<reports::Report>& found)
{
    QStringList options, others;
    for (const reports::Report& r : found) {
        if (r.kind == QLatin1String(reports::kRefusedOption) && r.args.size() == 1) {
            options << VpnMessages::onLine(r.args[0], r.line);
            continue;
        }
        // A kind this client does not know is named as the service sends it.
        const QString worded = VpnMessages::reportedOnLine(r.kind, r.args, r.line);
        const QString raw = r.kind + QLatin1Char(' ') + r.args.join(QLatin1Char(' '));
        others << (worded.isEmpty() ? VpnMessages::onLine(raw, r.line) : worded);
    }
    if (!options.isEmpty())
        others.prepend(tr("Options the service does not allow: %1").arg(options.join(QLatin1String(", "))));
    return others;
}
