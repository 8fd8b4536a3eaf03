/*
 * Turns what the VPN service and openvpn report into translated sentences for the user. Codes with
 * arguments go through reported(), which looks the code up in tables and fills in the arguments;
 * raw program lines go through worded(), a chain of tests where the first match wins, or through
 * ofHerLine(), which ties them to a line of the configuration. AttemptTrace::note() gathers facts
 * from the log lines of a connection attempt, and restarted() and meanwhile() read them
 * afterwards, so the lines must be noted first. Several helpers answer an empty string when they
 * have no words, and callers go on from that.
 */
#include "vpnmessages.h"

#include "service_reports.h"

#include <QRegularExpression>

#include <algorithm>

#include <cstring>

namespace {

// The text behind the first `marker`, trimmed. Empty both when the marker is missing and when
// nothing follows it, so callers test for the marker themselves before they rely on the result.
QString after(const QString& line, const QLatin1String& marker)
{
    const qsizetype at = line.indexOf(marker);
    return at < 0 ? QString() : line.mid(at + marker.size()).trimmed();
}

// Why a file could not be written, by the errno name the service sends; empty when the service
// did not say (an earlier version's plain text).
QString systemError(const QString& name)
{
    // The texts are only marked for translation here; tr() looks them up at each call, so they
    // follow the language in use. This is a free function, so the marks must name the context
    // "VpnMessages" by hand: under another context VpnMessages::tr() would not find the
    // translations and would show the English.
    static const struct {
        const char* name;
        const char* text;
    } causes[] = {
        {"ENOSPC", QT_TRANSLATE_NOOP("VpnMessages", "no space is left on the disk")},
        {"EDQUOT", QT_TRANSLATE_NOOP("VpnMessages", "the disk quota is used up")},
        {"EROFS", QT_TRANSLATE_NOOP("VpnMessages", "the disk is read-only")},
        {"EIO", QT_TRANSLATE_NOOP("VpnMessages", "the disk reports an input/output error")},
        {"EFBIG", QT_TRANSLATE_NOOP("VpnMessages", "the file is too large")},
        {"EPERM", QT_TRANSLATE_NOOP("VpnMessages", "it is not a file in a folder of your own")},
        {"EACCES", QT_TRANSLATE_NOOP("VpnMessages", "access is denied")},
        {"ENOENT", QT_TRANSLATE_NOOP("VpnMessages", "its folder does not exist")},
        {"ELOOP", QT_TRANSLATE_NOOP("VpnMessages", "its path leads through a symbolic link")},
        {"ENOTDIR", QT_TRANSLATE_NOOP("VpnMessages", "a part of its path is not a folder")},
        {"EINVAL", QT_TRANSLATE_NOOP("VpnMessages", "the path is not valid")},
        // The service's own refusals to act for the user now.
        {"EBUSY", QT_TRANSLATE_NOOP("VpnMessages", "earlier reads of your files still hang")},
        {"EMFILE", QT_TRANSLATE_NOOP("VpnMessages", "too many connection logs of yours are open")},
        {"ECANCELED", QT_TRANSLATE_NOOP("VpnMessages", "the service is stopping")},
    };
    if (name.isEmpty())
        return VpnMessages::tr("the disk refused it");
    for (const auto& c : causes)
        if (name == QLatin1String(c.name))
            return VpnMessages::tr(c.text);
    return VpnMessages::tr("system error %1").arg(name);
}

} // namespace

// Words one report of the service. Kinds whose sentence depends on the value of an argument are
// handled first, each behind a check of its argument count, because the code indexes `args`
// without further tests; the rest go through `rows` below. An empty result means that the kind is
// unknown or its arguments do not have the count expected.
QString VpnMessages::reported(const QString& kind, const QStringList& args)
{
    using namespace reports;
    // What an option would do as root, by the cause the service names (ovpnsyntax::causeName).
    if (kind == QLatin1String(kRefusedForbidden) && args.size() == 2) {
        // Arguments are [option, cause]. The cause picks the sentence and does not appear in it:
        // ["up", "runs"] gives "... option up would run a program as root". A cause without a row
        // is shown as sent, in the sentence after the loop.
        static const struct {
            const char* cause;
            const char* text;
        } causes[] = {
            {"runs", QT_TR_NOOP("The service refused the configuration: option %1 would run a program as root")},
            {"loads", QT_TR_NOOP("The service refused the configuration: option %1 would load code into the VPN program, "
                                 "which runs as root")},
            {"binds", QT_TR_NOOP("The service refused the configuration: option %1 would bind a local port or network "
                                 "device as root")},
            {"writes", QT_TR_NOOP("The service refused the configuration: option %1 would write a file as root")},
            {"reads", QT_TR_NOOP("The service refused the configuration: option %1 would read a file or folder as root")},
            {"system", QT_TR_NOOP("The service refused the configuration: option %1 would change how the VPN program "
                                  "runs as root")},
            {"server", QT_TR_NOOP("The service refused the configuration: option %1 is a server's; the VPN program runs "
                                  "as a client")},
            {"management", QT_TR_NOOP("The service refused the configuration: option %1 would take the VPN program's "
                                      "management link, which is the service's own")},
            {"standalone", QT_TR_NOOP("The service refused the configuration: option %1 makes openvpn do something "
                                      "else than connect")},
            {"removed", QT_TR_NOOP("The service refused the configuration: openvpn 2.6 does not take option %1 in a configuration file")},
        };
        for (const auto& c : causes)
            if (args[1] == QLatin1String(c.cause))
                return tr(c.text).arg(args[0]);
        return tr("The service refused the configuration: option %1 is not allowed (%2)").arg(args[0], args[1]);
    }
    // A file her line names, and why the service could not use it: [option, file, cause(, MiB)].
    if (kind == QLatin1String(kRefusedFileCause) && (args.size() == 3 || args.size() == 4)) {
        // The texts name the file (%2) before the option (%1), while the arguments come as option,
        // file, cause and perhaps a size. The numbers settle this, so a translation may reorder
        // the placeholders but must keep their meaning: %1 the option, %2 the file, %3 the size in
        // MiB.
        static const struct {
            const char* cause;
            const char* text;
        } causes[] = {
            {"missing", QT_TR_NOOP("The service refused the configuration: %2, named by %1, does not exist")},
            {"not-regular", QT_TR_NOOP("The service refused the configuration: %2, named by %1, is not a regular file")},
            {"linked", QT_TR_NOOP("The service refused the configuration: %2, named by %1, cannot be reached without "
                                  "symbolic links")},
            {"unreachable", QT_TR_NOOP("The service refused the configuration: %2, named by %1, lies in a folder you "
                                       "cannot open")},
            {"not-private", QT_TR_NOOP("The service refused the configuration: %2, named by %1, does not lie in a "
                                       "folder of yours that only you may write")},
            {"not-owned", QT_TR_NOOP("The service refused the configuration: %2, named by %1, is not a file of yours "
                                     "with a single name")},
            {"too-large", QT_TR_NOOP("The service refused the configuration: %2, named by %1, is larger than %3 MiB")},
            {"container-too-large", QT_TR_NOOP("The service refused the configuration: the key container %2, named "
                                               "by %1, is larger than the %3 MiB a key container may hold")},
            {"too-large-together", QT_TR_NOOP("The service refused the configuration: the files it names hold more "
                                              "than %3 MiB together (%2, named by %1, among them)")},
            {"late", QT_TR_NOOP("The service refused the configuration: %2, named by %1, could not be read in the time "
                                "allowed")},
            {"stopping", QT_TR_NOOP("The service refused the configuration: %2, named by %1, was not read: the service "
                                    "is stopping")},
            {"no-identity", QT_TR_NOOP("The service refused the configuration: %2, named by %1, cannot be read: the "
                                       "service cannot act as you")},
            {"no-room", QT_TR_NOOP("%2, named by %1, was not read: the machine has no room for another process now. "
                                   "Connect again later")},
        };
        QString text = tr("The service refused the configuration: %2, named by %1, cannot be read");
        // Once a text is chosen, the test for "%3" looks at the bare template, before any name is
        // filled in, so a file called "%3" cannot switch the form. args.value(3) gives an empty
        // string when the service sent no size, where args[3] would be an index out of range.
        for (const auto& c : causes)
            if (args[2] == QLatin1String(c.cause))
                text = tr(c.text);
        // One pass: a name that holds "%1" is not replaced again.
        return text.contains(QLatin1String("%3")) ? text.arg(args[0], args[1], args.value(3))
                                                  : text.arg(args[0], args[1]);
    }
    // What openvpn would stop on in the bytes of her file or block, found before it runs:
    // [option, file (empty for a block), cause, ...].
    if (kind == QLatin1String(kRefusedFileContent) && args.size() >= 3)
        return fileContent(args);
    // openvpn cannot load what her line names: [option, file, line, openvpn's line] (more
    // arguments from a later service are ignored). openvpn's English stays in the log.
    if (kind == QLatin1String(kFileNotLoaded) && args.size() >= 3) {
        const QString& option = args[0];
        // An empty file name means that the contents stood in the configuration as a block. Each
        // branch below therefore has two texts: the block form holds only %1, the file form %1 and
        // %2, and the return at the end must call arg() with the matching number of values.
        const bool block = args[1].isEmpty();
        // The narrow tests must come before the wide ones. For tls-crypt, a line that begins "Key
        // #" reports a cipher key of zeros, and the next static key branch would take it too and
        // say that there is no key at all; "Private key does not match" stands before the plain
        // `key` branch for the same reason. The last else takes any other option, so `text` is set
        // on every way through.
        QString text;
        if (option == QLatin1String("ca") || option == QLatin1String("cert") || option == QLatin1String("extra-certs"))
            text = block ? tr("The <%1> block holds no certificate openvpn can load")
                         : tr("%2, named by %1, holds no certificate openvpn can load");
        else if ((option == QLatin1String("tls-crypt") || option == QLatin1String("secret")) &&
                 args.value(3).startsWith(QLatin1String("Key #")))
            text = block ? tr("The <%1> block holds a static key openvpn refuses: one of its cipher keys is all "
                              "zeros (\"openvpn --genkey secret\" makes a new one)")
                         : tr("%2, named by %1, holds a static key openvpn refuses: one of its cipher keys is all "
                              "zeros (\"openvpn --genkey secret\" makes a new one)");
        else if (option == QLatin1String("tls-auth") || option == QLatin1String("tls-crypt") ||
                 option == QLatin1String("secret"))
            text = block ? tr("The <%1> block holds no OpenVPN static key")
                         : tr("%2, named by %1, holds no OpenVPN static key (\"openvpn --genkey secret\" makes one)");
        else if (option == QLatin1String("key") && args.value(3).startsWith(QLatin1String("Private key does not match")))
            text = block ? tr("The private key of the <%1> block does not belong to the certificate")
                         : tr("The private key in %2, named by %1, does not belong to the certificate");
        else if (option == QLatin1String("key"))
            text = block ? tr("The <%1> block holds no private key openvpn can load")
                         : tr("%2, named by %1, holds no private key openvpn can load");
        else if (option == QLatin1String("tls-crypt-v2"))
            text = block ? tr("The <%1> block holds no tls-crypt-v2 client key openvpn can load")
                         : tr("%2, named by %1, holds no tls-crypt-v2 client key openvpn can load");
        else if (option == QLatin1String("pkcs12"))
            text = block ? tr("The <%1> block is no key container openvpn can load")
                         : tr("%2, named by %1, is no key container openvpn can load");
        else
            text = block ? tr("The <%1> block holds nothing openvpn can load")
                         : tr("%2, named by %1, holds nothing openvpn can load");
        // One pass: a name that holds "%1" is not replaced again.
        return onLine(block ? text.arg(option) : text.arg(option, args[1]), args[2].toInt());
    }
    // These are no refusals: the report is about one option, and the word in args[1] picks the
    // sentence that says what becomes of it. ["nice", "priority"] gives "nice: left out: openvpn
    // runs at the service's priority (nice 0 as installed)". An unknown word is shown in
    // parentheses.
    if (kind == QLatin1String(kLeftOut) && args.size() == 2) {
        if (args[1] == QLatin1String("ignored"))
            return tr("%1: openvpn ignores it").arg(args[0]);
        if (args[1] == QLatin1String("moot"))
            return tr("%1: the service does this itself").arg(args[0]);
        // What openvpn then does: it runs as the service runs it, which is root at nice 0 as
        // installed (the unit sets no priority).
        if (args[1] == QLatin1String("rights"))
            return tr("%1: left out: openvpn runs as root with the service's rights").arg(args[0]);
        if (args[1] == QLatin1String("priority"))
            return tr("%1: left out: openvpn runs at the service's priority (nice 0 as installed)").arg(args[0]);
        if (args[1] == QLatin1String("memory"))
            return tr("%1: left out: openvpn's memory is not locked and may be swapped out").arg(args[0]);
        if (args[1] == QLatin1String("environment"))
            return tr("%1: a variable for the programs openvpn runs; the service passes on only those openvpn uses "
                      "itself")
                .arg(args[0]);
        return tr("%1 (%2)").arg(args[0], args[1]);
    }
    // A setting the server pushed that openvpn refused: [option, openvpn's words]. DNS servers
    // are what "Use DNS" applies.
    if ((kind == QLatin1String(kPushedRefused) || kind == QLatin1String(kPushedRefusedEnd)) && args.size() == 2) {
        // Both kinds carry the same arguments and differ in the outcome: the connection was
        // stopped, or it goes on without the setting. The flag picks one of two templates in each
        // case below, and arg() is applied to whichever was picked, so the two must use the same
        // placeholders.
        const bool ends = kind == QLatin1String(kPushedRefusedEnd);
        // One pass: openvpn's words that hold "%1" are not replaced again.
        if (args[0] == QLatin1String("dns"))
            return (ends ? tr("The VPN server sends DNS settings openvpn does not take each time it connects, so the "
                              "connection was stopped (openvpn says: %1)")
                         : tr("The VPN server sent DNS settings openvpn does not take: \"Use DNS\" cannot apply them, "
                              "and the connection goes on without them (openvpn says: %1)"))
                .arg(args[1]);
        // `dns` is handled above because it is a name like others and would be caught here. With
        // an empty name the last pair of texts speaks of "a setting" only and has openvpn's words
        // as %1 instead of %2.
        if (!args[0].isEmpty())
            return (ends ? tr("The VPN server sends its setting %1 in a form openvpn does not take each time it "
                              "connects, so the connection was stopped (openvpn says: %2)")
                         : tr("The VPN server sent its setting %1 in a form openvpn does not take: it is not applied, "
                              "and the connection goes on without it (openvpn says: %2)"))
                .arg(args[0], args[1]);
        return (ends ? tr("The VPN server sends a setting openvpn does not take each time it connects, so the "
                          "connection was stopped (openvpn says: %1)")
                     : tr("The VPN server sent a setting openvpn does not take: it is not applied, and the "
                          "connection goes on without it (openvpn says: %1)"))
            .arg(args[1]);
    }
    // A number openvpn does not take: [option, value, least, most], a bound empty where it sets none.
    if (kind == QLatin1String(kRefusedValueRange) && args.size() == 4) {
        // One pass: a value that holds "%1" is not replaced again.
        if (args[1].isEmpty() && !args[2].isEmpty() && !args[3].isEmpty())
            return tr("The service refused the configuration: option %1 needs a value from %2 to %3")
                .arg(args[0], args[2], args[3]);
        // Value present, both bounds known: ["port", "70000", "1", "65535"] reads "openvpn takes 1
        // to 65535 in option port, not 70000". The case above is the same range with no value
        // given, where "not" would be followed by nothing.
        if (!args[2].isEmpty() && !args[3].isEmpty())
            return tr("The service refused the configuration: openvpn takes %3 to %4 in option %1, not %2")
                .arg(args[0], args[1], args[2], args[3]);
        if (!args[2].isEmpty())
            return tr("The service refused the configuration: openvpn takes %3 or more in option %1, not %2")
                .arg(args[0], args[1], args[2]);
        // Without a least value the most is read as a length in bytes, not as a bound of a number.
        // The value itself is not repeated, since it is what was too long.
        return tr("The service refused the configuration: option %1 is longer than the %2 bytes openvpn takes")
            .arg(args[0], args[3]);
    }
    struct Row {
        const char* kind;
        // The exact number of arguments, which must also cover the highest placeholder in `text`.
        // A placeholder may occur twice, as %2 does in the text about too many dns server
        // addresses; arg() fills both places and it counts once.
        qsizetype args;
        const char* text;
    };
    // For a new kind one row is enough, provided its sentence does not vary with an argument and
    // takes at most three of them, as many as the calls to arg() after this table can pass. Rows
    // are searched from the top and the first with the kind decides, even when its count does not
    // fit.
    static const Row rows[] = {
        {kCredentialsUnsupported, 1,
         QT_TR_NOOP("The VPN server asks for credentials this client cannot supply (%1)")},
        {kRefusedOption, 1, QT_TR_NOOP("The service refused the configuration: option %1 is not allowed")},
        {kRefusedUnknown, 1,
         QT_TR_NOOP("The service refused the configuration: %1 is not an option openvpn 2.6 knows")},
        {kRefusedValue, 2, QT_TR_NOOP("The service refused the configuration: openvpn does not take %2 in option %1")},
        {kRefusedGenericConfig, 0,
         QT_TR_NOOP("The service refused the configuration: it says it is a generic configuration that cannot be "
                    "used as it stands (setenv GENERIC_CONFIG)")},
        {kRefusedVariableName, 1,
         QT_TR_NOOP("The service refused the configuration: openvpn stops on the variable name \"%1\" of setenv, "
                    "which needs two characters or more")},
        {kRefusedAddress, 2,
         QT_TR_NOOP("The service refused the configuration: %2 in option %1 is not an IPv4 or IPv6 address in its "
                    "standard form; openvpn could read it as another address")},
        {kRefusedDnsPriority, 1,
         QT_TR_NOOP("The service refused the configuration: openvpn takes no dns server priority %1; a priority is a "
                    "whole number from -128 to 127")},
        {kRefusedDnsPort, 2,
         QT_TR_NOOP("The service refused the configuration: the port of %2 in option %1 is not a number from 1 to "
                    "65535, which openvpn needs")},
        {kRefusedDnsAddresses, 2,
         QT_TR_NOOP("The service refused the configuration: dns server %1 has more than %2 addresses; openvpn takes "
                    "%2 at most for one server")},
        {kRefusedDnsNoAddress, 1,
         QT_TR_NOOP("The service refused the configuration: dns server %1 has no address; openvpn needs one for each "
                    "server")},
        {kRefusedTogether, 2,
         QT_TR_NOOP("The service refused the configuration: openvpn does not take option %1 together with %2 as it "
                    "stands here")},
        {kRefusedWithout, 2,
         QT_TR_NOOP("The service refused the configuration: openvpn does not take option %1 without %2")},
        {kRefusedKeepalive, 3,
         QT_TR_NOOP("The service refused the configuration: openvpn does not take %1 %2 %3; both times must be above "
                    "0 and the second at least twice the first")},
        {kRefusedCipher, 2,
         QT_TR_NOOP("The service refused the configuration: %2 in option %1 is no cipher or digest openvpn can use "
                    "for its data channel")},
        {kRefusedArguments, 1,
         QT_TR_NOOP("The service refused the configuration: option %1 has the wrong number of arguments")},
        {kRefusedTooLong, 1, QT_TR_NOOP("The service refused the configuration: option %1 is too long")},
        {kRefusedInline, 1,
         QT_TR_NOOP("The service refused the configuration: the contents of %1 cannot be put inline")},
        {kRefusedNestedBlock, 1,
         QT_TR_NOOP("The service refused the configuration: a %1 block inside another connection block")},
        {kRefusedOpenBlock, 1, QT_TR_NOOP("The service refused the configuration: the block <%1> is not closed")},
        {kRefusedLine, 1,
         QT_TR_NOOP("The service refused the configuration: line %1 cannot be read (too long, open quotes or "
                    "control characters)")},
        {kRefusedFile, 2, QT_TR_NOOP("The service refused the configuration: the file of %1 cannot be used (%2)")},
        {kRefusedNotText, 2, QT_TR_NOOP("The service refused the configuration: %2, named by %1, is not a text file")},
        {kRefusedProtocol, 2, QT_TR_NOOP("The service refused the configuration: %2 in %1 is not a client protocol")},
        {kRefusedAdapter, 1,
         QT_TR_NOOP("The service refused the configuration: the network adapter %1 belongs to another user")},
        {kRefusedDeviceName, 1,
         QT_TR_NOOP("The service refused the configuration: the network device name %1 is not UTF-8 text")},
        {kRefusedInlineSize, 2,
         QT_TR_NOOP("The service refused the configuration: the contents of %1 are too large for openvpn, which "
                    "reads less than %2 KiB inline")},
        {kRefusedModule, 2,
         QT_TR_NOOP("The service refused the configuration: %1 is not one of the system's PKCS#11 modules "
                    "under %2")},
        {kRefusedCredentialsFile, 1,
         QT_TR_NOOP("The service refused the configuration: %1 may not read credentials from a file")},
        {kRefusedKeyDirection, 1,
         QT_TR_NOOP("The service refused the configuration: the key direction of %1 must be 0 or 1")},
        {kRefusedNulByte, 0, QT_TR_NOOP("The service refused the configuration: the file holds a NUL byte")},
        {kRefusedPath, 1,
         QT_TR_NOOP("The service refused the configuration: %1 is not a regular file reached without symbolic "
                    "links")},
        {kRefusedRootFolder, 1,
         QT_TR_NOOP("The service refused the configuration: %1 is not in a folder only root may write")},
        {kRefusedUnreadable, 1, QT_TR_NOOP("The service refused the configuration: it cannot be read (%1)")},
        {kRefusedInConnection, 1,
         QT_TR_NOOP("The service refused the configuration: option %1 cannot be used inside a <connection> block")},
        {kRefusedNoRemote, 0,
         QT_TR_NOOP("The service refused the configuration: a <connection> block has no remote option")},
        {kRefusedNoOption, 0,
         QT_TR_NOOP("The configuration holds no openvpn option: the file is empty or holds only comments")},
        {kConfigurationNotWritten, 0, QT_TR_NOOP("The service could not prepare the configuration for the VPN program")},
        {kManagementSocketFailed, 0, QT_TR_NOOP("The service could not prepare the link to the VPN program")},
        {kManagementSocketTaken, 0,
         QT_TR_NOOP("Another program took the link to the VPN program; the connection was stopped")},
        {kNoRoom, 0,
         QT_TR_NOOP("The connection was not started: the machine has no room for another process now. Connect again "
                    "later")},
        {kProgramEnded, 1,
         QT_TR_NOOP("The VPN program ended without saying why (exit code %1); see the connection log")},
        {kProgramCrashed, 0, QT_TR_NOOP("The VPN program crashed; see the connection log")},
        {kLogRefused, 2, QT_TR_NOOP("The connection log %1 cannot be opened: %2. The connection was not started")},
        {kLogNotWritten, 2,
         QT_TR_NOOP("The connection log %1 cannot be written: %2. The connection goes on, but its log misses lines")},
        {kTooManyIds, 1,
         QT_TR_NOOP("The VPN service takes at most %1 configurations of one user: the others are not listed")},
        {kTooManyConnections, 1,
         QT_TR_NOOP("At most %1 of your connections can run at a time: end one of them to start another")},
        {kTooManyStarting, 1,
         QT_TR_NOOP("At most %1 of your connections can be starting at a time: the connection was not started, "
                    "connect again once the others have started")},
        {kStartingNamesTooLong, 1,
         QT_TR_NOOP("The names of the files of your connections now starting would pass %1 KiB together: the "
                    "connection was not started, connect again once the others have started")},
        {kUnknownConnection, 0,
         QT_TR_NOOP("The VPN service no longer holds this connection (another client of yours may have started "
                    "since); the list was read again: connect once more")},
        {kReadQuota, 2,
         QT_TR_NOOP("%1 cannot be read now: your files were read %2 times in the last minute. The connection was not "
                    "started")},
        {kPinUnasked, 1,
         QT_TR_NOOP("A PIN was given for the token \"%1\", which no open question asks for: it was not sent, and the "
                    "connection was stopped")},
        {kPasswordUnasked, 0,
         QT_TR_NOOP("A key password was given, which no open question asks for: it was not sent, and the connection "
                    "was stopped")},
        {kAuthUnasked, 0,
         QT_TR_NOOP("A login for the server was given, which no open question asks for: it was not sent, and the "
                    "connection was stopped")},
        {kProxyUnasked, 0,
         QT_TR_NOOP("Credentials for the proxy were given, which no open question asks for: they were not sent, and "
                    "the connection was stopped")},
        {kAnswerTooLong, 1,
         QT_TR_NOOP("The user name, password or answer is longer than the %1 bytes OpenVPN takes: it was not sent, and "
                    "the connection was stopped")},
        {kContainerPasswordTooLong, 1,
         QT_TR_NOOP("The key container's password is longer than the %1 bytes the VPN program reads of it with your "
                    "rights: it was not sent, and the connection was stopped")},
        {kAnswerNotTaken, 1,
         QT_TR_NOOP("OpenVPN did not take the answer (it says \"%1\"), and the connection was stopped")},
        {kAnswerEmpty, 0,
         QT_TR_NOOP("The user name or text is empty, which OpenVPN would wait on for ever: it was not sent, and the "
                    "connection was stopped")},
    };
    const QByteArray key = kind.toLatin1();
    for (const Row& row : rows) {
        if (std::strcmp(row.kind, key.constData()) != 0)
            continue;
        // Too few or too many arguments give no sentence at all: filled in anyway, the text would
        // keep a bare "%2" or drop a value the service meant to tell. This is stricter than the
        // branch for kFileNotLoaded, which accepts extra arguments.
        if (args.size() != row.args)
            return {};
        // One pass, so a parameter that holds "%1" is not replaced again.
        const QString text = tr(row.text);
        // The second argument of these two is an errno name and not a text for the user. "ENOSPC"
        // becomes "no space is left on the disk", set into the sentence after the colon; an empty
        // one becomes "the disk refused it".
        if (kind == QLatin1String(kLogRefused) || kind == QLatin1String(kLogNotWritten))
            return text.arg(args[0], systemError(args[1]));
        if (args.size() == 3)
            return text.arg(args[0], args[1], args[2]);
        return args.isEmpty() ? text : args.size() == 1 ? text.arg(args[0]) : text.arg(args[0], args[1]);
    }
    // Reached by an unknown kind, and also by a kind handled above whose argument count failed its
    // check there, as none of those has a row.
    return {};
}

// Words a report about the contents of a file or block: [option, file, cause, ...]. The caller
// must make sure of the first three arguments, as reported() does; everything past them is read
// only after the count was checked for the cause at hand. The line of the option itself is not
// part of the result; reportedOnLine() adds it.
QString VpnMessages::fileContent(const QStringList& args)
{
    const QString& option = args[0];
    const QString& cause = args[2];
    // Decides how the place is named in the texts below: "the <ca> block" or "my.pem, named by
    // ca,". The comma at the end belongs to the name, because the texts go on right after it:
    // "my.pem, named by ca, holds no certificate".
    const bool block = args[1].isEmpty();
    // One pass: a name that holds "%1" is not replaced again.
    const QString what = block ? tr("the <%1> block").arg(option) : tr("%2, named by %1,").arg(option, args[1]);
    static const struct {
        const char* cause;
        // How many values follow the cause, so the whole list must have 3 + args entries: a
        // "crl-expired" report with its date has four and fits the 1 of its row. In the text %1 is
        // the place from `what`, and these values begin at %2.
        int args;
        const char* text;
    } causes[] = {
        {"empty", 0, QT_TR_NOOP("The service refused the configuration: %1 is empty")},
        {"static-key-none", 0,
         QT_TR_NOOP("The service refused the configuration: %1 holds no OpenVPN static key (\"openvpn --genkey secret\" "
                    "makes one)")},
        {"static-key-cut", 0,
         QT_TR_NOOP("The service refused the configuration: the OpenVPN static key in %1 is cut short (its last line, "
                    "\"-----END OpenVPN Static key V1-----\", is missing)")},
        {"static-key-short", 1,
         QT_TR_NOOP("The service refused the configuration: %1 holds %2 of the two keys of an OpenVPN static key "
                    "(\"openvpn --genkey secret\" makes a whole one)")},
        {"tls-crypt-v2-none", 0, QT_TR_NOOP("The service refused the configuration: %1 holds no tls-crypt-v2 client key")},
        {"tls-crypt-v2-size", 1,
         QT_TR_NOOP("The service refused the configuration: the tls-crypt-v2 client key in %1 holds %2 bytes, where "
                    "openvpn takes 256 to 1280")},
        {"certificate-none", 0, QT_TR_NOOP("The service refused the configuration: %1 holds no certificate")},
        {"certificate-damaged", 0,
         QT_TR_NOOP("The service refused the configuration: a certificate in %1 is damaged and cannot be read")},
        {"private-key-none", 0, QT_TR_NOOP("The service refused the configuration: %1 holds no private key")},
        {"private-key-damaged", 0,
         QT_TR_NOOP("The service refused the configuration: the private key in %1 is damaged and cannot be read")},
        {"crl-none", 0,
         QT_TR_NOOP("The service refused the configuration: %1 holds no certificate revocation list (CRL)")},
        // Her lists by her CA and the clock: openvpn would refuse every server's certificate.
        {"crl-expired", 1,
         QT_TR_NOOP("The service refused the configuration: the certificate revocation list (CRL) in %1 expired on %2; "
                    "OpenVPN would refuse every server with it (a newer list is needed from its CA)")},
        {"crl-not-yet-valid", 1,
         QT_TR_NOOP("The service refused the configuration: the certificate revocation list (CRL) in %1 is valid only "
                    "from %2 (check this computer's clock); until then OpenVPN would refuse every server with it")},
        {"crl-signature", 1,
         QT_TR_NOOP("The service refused the configuration: the certificate revocation list (CRL) in %1 is not signed "
                    "by the key of its CA \"%2\" of the configuration; OpenVPN would refuse every server with it")},
        {"crl-refused", 1,
         QT_TR_NOOP("The service refused the configuration: OpenVPN would refuse every server with the certificate "
                    "revocation list (CRL) in %1 (OpenSSL says: %2)")},
        // Her user name and password: openvpn reads the name from the first line, the password
        // from the second.
        {"user-name-none", 0,
         QT_TR_NOOP("The service refused the configuration: the first line of %1 holds no user name (openvpn reads "
                    "the user name from the first line and the password from the second)")},
        {"user-name-long", 1,
         QT_TR_NOOP("The service refused the configuration: the user name on the first line of %1 is longer than "
                    "the %2 bytes openvpn reads")},
        {"password-long", 1,
         QT_TR_NOOP("The service refused the configuration: the password on the second line of %1 is longer than the "
                    "%2 bytes openvpn reads, which would send only a part of it")},
        // A key container, judged before her password is asked for.
        {"container-not-pkcs12", 0,
         QT_TR_NOOP("The service refused the configuration: %1 is no key container (PKCS#12), or it is damaged")},
        {"container-cut", 1,
         QT_TR_NOOP("The service refused the configuration: the key container in %1 is cut short: it ends after %2 "
                    "bytes, before the end its beginning announces (a copy that did not finish)")},
        {"container-damaged", 0,
         QT_TR_NOOP("The service refused the configuration: the key container in %1 is damaged: a part of it cannot "
                    "be read, whatever the password")},
        {"container-iterations", 2,
         QT_TR_NOOP("The service refused the configuration: the key container in %1 asks for %2 iterations to derive "
                    "its keys, more than the %3 this system allows: it is not opened")},
        {"container-unsupported", 1,
         QT_TR_NOOP("The service refused the configuration: the key container in %1 is encrypted with %2, which this "
                    "system does not support")},
        {"container-key-kind", 1,
         QT_TR_NOOP("The service refused the configuration: the certificate in the key container in %1 is of a key of "
                    "type %2, which OpenVPN cannot use")},
        {"container-scrypt", 3,
         QT_TR_NOOP("The service refused the configuration: the key container in %1 asks for scrypt with N = %2, r = "
                    "%3 and p = %4 to derive its keys, more memory or work than this system allows: it is not opened")},
    };
    // The longest row has three values: container-scrypt needs six arguments in all, and args[3]
    // to args[5] become %2 to %4. The count is part of the match, so no index passes the end of
    // the list. A known cause with another count finds no row and ends in the general sentence at
    // the bottom.
    for (const auto& c : causes)
        if (cause == QLatin1String(c.cause) && args.size() == 3 + c.args)
            return c.args == 0   ? tr(c.text).arg(what)
                   : c.args == 1 ? tr(c.text).arg(what, args[3])
                   : c.args == 2 ? tr(c.text).arg(what, args[3], args[4])
                                 : tr(c.text).arg(what, args[3], args[4], args[5]);
    // The line of the key text, which begins after the block's own line.
    if (cause == QLatin1String("static-key-not-hex") && args.size() == 4)
        return block ? tr("The service refused the configuration: the OpenVPN static key in %1 holds a character that is "
                          "no hex digit on line %2 of the block")
                           .arg(what, args[3])
                     : tr("The service refused the configuration: the OpenVPN static key in %1 holds a character that is "
                          "no hex digit on its line %2")
                           .arg(what, args[3]);
    // [the lists read whole before the damage]: openvpn would go on without those after it.
    if (cause == QLatin1String("crl-damaged") && args.size() == 4)
        return args[3] == QLatin1String("0")
                   ? tr("The service refused the configuration: the certificate revocation list (CRL) in %1 is damaged "
                        "and cannot be read")
                         .arg(what)
                   : tr("The service refused the configuration: what follows certificate revocation list (CRL) number "
                        "%2 in %1 is damaged: the lists after it cannot be read")
                         .arg(what, args[3]);
    // Five arguments: after the cause come the file of the certificate, empty for a block, and the
    // line that names it. That line is the certificate's; reportedOnLine() may add the key's own
    // line behind the sentence.
    if (cause == QLatin1String("key-of-other-certificate") && args.size() == 5) {
        if (args[3].isEmpty())
            return tr("The service refused the configuration: the private key in %1 does not belong to the certificate "
                      "of the <cert> block on line %2")
                .arg(what, args[4]);
        return tr("The service refused the configuration: the private key in %1 does not belong to the certificate in "
                  "%2 on line %3")
            .arg(what, args[3], args[4]);
    }
    // The contents are of a kind the option does not take: ["ca", "my.pem", "wrong-kind",
    // "private-key"] reads "my.pem, named by ca, holds a private key, not what ca takes". A kind
    // the table lacks is shown as the code that was sent.
    if (cause == QLatin1String("wrong-kind") && args.size() == 4) {
        static const struct {
            const char* kind;
            const char* text;
        } kinds[] = {
            {"certificate", QT_TR_NOOP("a certificate")},
            {"private-key", QT_TR_NOOP("a private key")},
            {"static-key", QT_TR_NOOP("an OpenVPN static key")},
            {"tls-crypt-v2-key", QT_TR_NOOP("a tls-crypt-v2 client key")},
            {"request", QT_TR_NOOP("a certificate request")},
            {"crl", QT_TR_NOOP("a certificate revocation list (CRL)")},
        };
        QString held = args[3];
        for (const auto& k : kinds)
            if (held == QLatin1String(k.kind))
                held = tr(k.text);
        return tr("The service refused the configuration: %1 holds %2, not what %3 takes").arg(what, held, option);
    }
    // The last resort for the contents of a file: a cause this client does not know, or a known
    // one with an unexpected number of values. The cause stands in parentheses as it came, and the
    // values behind it are left out.
    return tr("The service refused the configuration: %1 cannot be loaded by openvpn (%2)").arg(what, cause);
}

QString VpnMessages::reportedOnLine(const QString& kind, const QStringList& args, int line)
{
    const QString text = reported(kind, args);
    // An unreadable line is named by its number already.
    if (text.isEmpty() || kind == QLatin1String(reports::kRefusedLine))
        return text;
    return onLine(text, line);
}

// Zero or less means that the line is not known and leaves the text alone, which is also what a
// failed toInt() in the callers leads to. The number is made a string so that both values go into
// the same arg() call, whose form for several values takes strings.
QString VpnMessages::onLine(const QString& text, int line)
{
    // One pass: a name in `text` that holds "%1" is not replaced again.
    return line > 0 ? tr("%1 (line %2)").arg(text, QString::number(line)) : text;
}

QString VpnMessages::ofContainerFile(const QString& reason, const QStringList& args)
{
    // For a block there is no file to name, and with fewer than three arguments no line could be
    // read, so the reason stays as it is.
    if (args.size() < 3 || args[1].isEmpty())
        return reason;
    return onLine(tr("%1: %3, named by %2").arg(reason, args[0], args[1]), args[2].toInt());
}

namespace {

// The VPN program's reason for a key on a token it cannot use: "TOKEN_REASON <code>[ <argument>
// ...]: <English>", arguments percent-encoded. The client words the code in its user's language;
// the English is for a code it does not know.
struct TokenReasonRow {
    const char* code;
    int args; // -1: the tokens named, any number of them
    const char* text;
};

} // namespace

// Words a TOKEN_REASON line by its code. An empty result means only that the line is not of this
// form; worded() then goes on to its other tests. A line of the form gets a sentence in any case,
// if need be with the program's English text.
QString VpnMessages::tokenReason(const QString& text)
{
    // For these rows the count is the least number of arguments and not the exact one, so a known
    // code with an argument appended still gets its translated sentence. %1 has no fixed meaning
    // over the table: it is often the token's label, but a number of bytes in key-file-cut.
    static const TokenReasonRow rows[] = {
        {"module-unloadable", 1, QT_TR_NOOP("The token's module %1 cannot be loaded with your rights")},
        {"no-token", 0, QT_TR_NOOP("No token is present for you")},
        {"pin-locked", 1, QT_TR_NOOP("The PIN of the token \"%1\" is locked: it was entered wrongly too many times")},
        {"no-container", 1, QT_TR_NOOP("The token \"%1\" holds no key container")},
        {"no-container-among", -1, QT_TR_NOOP("None of your tokens (%1) holds a key container")},
        {"several-containers", -1, QT_TR_NOOP("Several of your tokens hold a key container (%1): keep it on one of them only")},
        {"container-not-pkcs12", 1, QT_TR_NOOP("The key container on the token \"%1\" is damaged (it is no PKCS#12 container)")},
        {"container-cut", 2,
         QT_TR_NOOP("The key container on the token \"%1\" is cut short: it ends after %2 bytes, before the end its "
                    "beginning announces")},
        {"container-wrong-pin", 1, QT_TR_NOOP("The key container on the token \"%1\" does not open with the token's PIN")},
        {"container-wrong-or-damaged", 1,
         QT_TR_NOOP("The key container on the token \"%1\" does not open with the token's PIN, or the container is "
                    "damaged")},
        {"container-no-key", 1, QT_TR_NOOP("The key container on the token \"%1\" holds no key with its certificate")},
        {"container-key-mismatch", 1, QT_TR_NOOP("The key in the key container on the token \"%1\" does not match its certificate")},
        {"container-key-kind", 2,
         QT_TR_NOOP("The key container on the token \"%1\" holds a key of type %2, which the VPN program cannot sign with for "
                    "OpenVPN")},
        {"container-unreadable", 1, QT_TR_NOOP("The key container on the token \"%1\" cannot be read")},
        {"container-damaged", 1, QT_TR_NOOP("The key container on the token \"%1\" is damaged (its integrity check fails or a part of it cannot be read)")},
        {"container-unsupported", 2, QT_TR_NOOP("The key container on the token \"%1\" is encrypted with %2, which this system does not support")},
        {"container-iterations", 3,
         QT_TR_NOOP("The key container on the token \"%1\" asks for %2 iterations to derive its keys, more than the %3 "
                    "this system allows: it is not opened")},
        {"container-scrypt", 4,
         QT_TR_NOOP("The key container on the token \"%1\" asks for scrypt with N = %2, r = %3 and p = %4 to derive its "
                    "keys, more memory or work than this system allows: it is not opened")},
        {"key-file-not-pkcs12", 0, QT_TR_NOOP("The configuration's key container is damaged (it is no PKCS#12 container)")},
        {"key-file-empty", 0, QT_TR_NOOP("The configuration's key container is empty: its file has no bytes, as a failed copy leaves it")},
        {"key-file-cut", 1,
         QT_TR_NOOP("The configuration's key container is cut short: its file ends after %1 bytes, before the end its "
                    "beginning announces (a copy that did not finish)")},
        {"key-file-damaged", 0, QT_TR_NOOP("The configuration's key container is damaged (its integrity check fails or a part of it cannot be read)")},
        {"key-file-unsupported", 1, QT_TR_NOOP("The configuration's key container is encrypted with %1, which this system does not support")},
        {"key-file-no-mac", 0, QT_TR_NOOP("The configuration's key container has no integrity check (MAC), which OpenVPN needs to open it with a password")},
        {"key-file-no-key", 0, QT_TR_NOOP("The configuration's key container holds no key with its certificate")},
        {"key-file-agent-failed", 0, QT_TR_NOOP("The configuration's key container could not be opened with your rights")},
        {"key-file-agent-timeout", 0, QT_TR_NOOP("Opening the configuration's key container did not end in time")},
        {"key-file-refused", 0, QT_TR_NOOP("OpenVPN does not open the configuration's key container, though it opens with the password you gave")},
        {"key-file-key-mismatch", 0, QT_TR_NOOP("The key in the configuration's key container does not match its certificate")},
        {"key-file-iterations", 2,
         QT_TR_NOOP("The configuration's key container asks for %1 iterations to derive its keys, more than the %2 this "
                    "system allows: it is not opened")},
        {"container-no-ca", 0,
         QT_TR_NOOP("The configuration names no CA (ca, capath or peer-fingerprint) to check the VPN server by: the "
                    "certificates of the key container on the token are not trusted as one")},
        {"container-key-kind-openvpn", 2,
         QT_TR_NOOP("The key container on the token \"%1\" holds a key of type %2, which OpenVPN does not use: it sends no "
                    "certificate of such a key to the server, or cannot load such a key as the VPN program gives it")},
        {"key-file-key-kind-openvpn", 1,
         QT_TR_NOOP("The configuration's key container holds a key of type %1, which OpenVPN does not use: it sends no "
                    "certificate of such a key to the server, or cannot load such a key as the VPN program gives it")},
        {"key-file-scrypt", 3,
         QT_TR_NOOP("The configuration's key container asks for scrypt with N = %1, r = %2 and p = %3 to derive its keys, "
                    "more memory or work than this system allows: it is not opened")},
        {"key-file-no-ca", 0,
         QT_TR_NOOP("The configuration names no CA (ca, capath or peer-fingerprint) and its key container holds no CA "
                    "certificate: the server cannot be checked")},
        {"key-file-signature-too-long", 1,
         QT_TR_NOOP("The signature with the key of the configuration's key container is longer than openvpn takes (%1 "
                    "characters)")},
        {"key-file-key-kind", 1,
         QT_TR_NOOP("The configuration's key container holds a key of type %1, which the VPN program cannot sign with for "
                    "OpenVPN")},
        {"key-file-chain-count", 1,
         QT_TR_NOOP("The configuration's key container holds more than %1 certificates, more than a chain VPN servers "
                    "check: they are not given to OpenVPN")},
        {"key-file-chain-size", 1,
         QT_TR_NOOP("The certificates of the configuration's key container take more than %1 bytes, more than VPN "
                    "servers take: they are not given to OpenVPN")},
        {"container-chain-count", 1,
         QT_TR_NOOP("The key container on the token holds more than %1 certificates, more than a chain VPN servers "
                    "check: they are not given to OpenVPN")},
        {"container-chain-size", 1,
         QT_TR_NOOP("The certificates of the key container on the token take more than %1 bytes, more than VPN servers "
                    "take: they are not given to OpenVPN")},
        {"token-unusable", 2, QT_TR_NOOP("The token \"%1\" cannot be used (PKCS#11 error %2)")},
        {"token-absent", 1, QT_TR_NOOP("The token \"%1\" that the configuration names is not present for you")},
        {"key-absent", 1, QT_TR_NOOP("The token \"%1\" holds no private key with the configuration's id")},
        {"certificate-absent", 1, QT_TR_NOOP("The token \"%1\" holds no certificate with the configuration's id")},
        {"certificate-key-damaged", 1,
         QT_TR_NOOP("The certificate with the configuration's id on the token \"%1\" holds a damaged key")},
        {"key-kind-openvpn", 2,
         QT_TR_NOOP("The key with the configuration's id on the token \"%1\" is a key of type %2, which OpenVPN cannot "
                    "use: it sends no certificate of such a key to the server, or cannot load the certificate at all")},
        {"id-invalid", 0, QT_TR_NOOP("The token key id of the configuration (pkcs11-id) cannot be read")},
        {"agent-failed", 0, QT_TR_NOOP("The token could not be used with your rights")},
        {"agent-timeout", 0, QT_TR_NOOP("The token did not answer in time")},
        {"agent-out-of-turn", 0, QT_TR_NOOP("The program that uses the token with your rights said what it was not asked")},
        {"agent-foreign-reason", 1,
         QT_TR_NOOP("The program that uses the token with your rights gave a reason that is not its own (%1)")},
        {"agent-line-too-long", 0,
         QT_TR_NOOP("The program that uses the token with your rights said more at once than the VPN program takes")},
        {"certificate-too-long", 1, QT_TR_NOOP("The token's certificate with its chain is longer than openvpn takes (%1 bytes)")},
        {"signature-too-long", 1, QT_TR_NOOP("The token's signature is longer than openvpn takes (%1 bytes)")},
        {"agent-program-readable", 1,
         QT_TR_NOOP("The VPN program %1 can be read by its users, so the token is not used through it: it must be "
                    "installed unreadable to them (mode 0711)")},
        {"sign-request-cut", 1,
         QT_TR_NOOP("OpenVPN cut its request for the token's signature at %1 characters: under TLS 1.2 this key signs the "
                    "whole handshake, which the server's long list of certificate authorities makes longer. Use TLS 1.3 "
                    "(tls-version-min 1.3) or a server that names fewer authorities")},
        {"agent-engine-writable", 1,
         QT_TR_NOOP("The engine %1 can be changed by its users, so the token is not used with it: it must be installed "
                    "unwritable to them")},
        {"agent-process-bound", 1,
         QT_TR_NOOP("The program that uses the token with your rights started more processes than a connection may run "
                    "at once (%1): the connection was ended")},
        {"agent-no-room", 0,
         QT_TR_NOOP("The program that uses the token with your rights could not be started: the machine has no room "
                    "for another process now. Connect again later")},
        {"agent-holder-ended", 1,
         QT_TR_NOOP("The service's process that keeps the program using the token with your rights was killed (signal "
                    "%1), as the system does when it runs out of memory: the connection was ended, not for your "
                    "rights. Connect again")},
        {"agent-user-bound", 1,
         QT_TR_NOOP("Your connections together started more processes than one user's connections may run at once "
                    "(%1): the connection was ended")},
        {"agent-service-bound", 1,
         QT_TR_NOOP("The connections of all users together started more processes than the service gives them (%1): "
                    "the connection was ended")},
        {"agent-machine-bound", 2,
         QT_TR_NOOP("The machine lets the service run %1 tasks in all (its %2), which leaves less room than one "
                    "connection for each user needs: the connection was ended. The machine's administrator can raise "
                    "that limit")},
        {"agent-ask-foreign", 1,
         QT_TR_NOOP("The program that uses the token with your rights asked for the PIN of \"%1\", which is no token of "
                    "this connection")},
        {"pin-unasked", 0, QT_TR_NOOP("A token PIN came that answers no open question: it was not passed on")},
        {"password-unasked", 0, QT_TR_NOOP("A key password came that answers no open question: it was not passed on")},
        {"auth-unasked", 0, QT_TR_NOOP("A login came that answers no open question: it was not passed on")},
        {"proxy-unasked", 0, QT_TR_NOOP("Credentials for the proxy came that answer no open question: they were not passed on")},
    };
    const QLatin1String prefix("TOKEN_REASON ");
    // The first ": " ends the head. A blank or colon inside an argument does not disturb this as
    // long as it comes percent-encoded; the English after it may hold further colons, which stay
    // part of the text.
    const qsizetype colon = text.indexOf(QLatin1String(": "));
    if (!text.startsWith(prefix) || colon < 0)
        return {};
    // "TOKEN_REASON pin-locked My%20Token: The PIN is locked" gives the words "pin-locked" and
    // "My%20Token". split() returns at least one entry, even for an empty text, so takeFirst() has
    // something to take.
    QStringList words = text.mid(prefix.size(), colon - prefix.size()).split(QLatin1Char(' '));
    const QByteArray code = words.takeFirst().toLatin1();
    // Decoding must follow the splitting. Done before it, "My%20Token" would become two words and
    // the label two arguments, of which the row would take the first only.
    QStringList args;
    for (const QString& w : words)
        args << QString::fromUtf8(QByteArray::fromPercentEncoding(w.toLatin1()));
    for (const TokenReasonRow& row : rows) {
        if (code != row.code)
            continue;
        // Leaves the loop and not the function, so a line with too few arguments gets the English
        // sentence at the end, like an unknown code.
        if (row.args >= 0 && args.size() < row.args)
            break;
        if (row.args >= 0)
            args = args.mid(0, row.args); // a later VPN program's further arguments are ignored
        // One pass, so a label that holds "%1" is not replaced again.
        const QString worded = tr(row.text);
        // The rows with -1 have one placeholder for all names: the tokens "A" and "B" read "None
        // of your tokens (A, B) holds a key container".
        if (row.args < 0)
            return worded.arg(args.join(QLatin1String(", ")));
        // After the cut above there are exactly row.args values, none to four, and each count has
        // its own call. A row with five would need another branch here.
        if (args.size() == 4)
            return worded.arg(args[0], args[1], args[2], args[3]);
        if (args.size() == 3)
            return worded.arg(args[0], args[1], args[2]);
        return args.isEmpty() ? worded : args.size() == 1 ? worded.arg(args[0]) : worded.arg(args[0], args[1]);
    }
    return tr("The VPN program reports: %1").arg(text.mid(colon + 2));
}

// Two causes for the same refusal. Without membership in the group the administrator has to help,
// and the text says why the session may still look like a member's. With it, the limit on links is
// given as the possible cause, and `group` is not used.
QString VpnMessages::serviceRefused(const QString& group, bool member)
{
    if (!member)
        return tr("The VPN service refused this program: your account is no longer a member of the group \"%1\" "
                  "whose members may use the service (this session still holds the group from your log-in). Ask "
                  "your administrator to add you to it again, then log in again")
            .arg(group);
    return tr("The VPN service refused this program's link: your programs may already hold as many links to it as "
              "it allows. Close other windows of the client and start it again");
}

// Finds the label of the token that a token-absent line names, for a caller that needs the name
// and not the sentence of tokenReason(). "TOKEN_REASON token-absent My%20Token: ..." gives "My
// Token"; a line of another form gives an empty string.
QString VpnMessages::absentToken(const QString& text)
{
    const QLatin1String prefix("TOKEN_REASON token-absent ");
    const QString t = text.trimmed();
    const qsizetype colon = t.indexOf(QLatin1String(": "));
    if (!t.startsWith(prefix) || colon < 0)
        return {};
    const QString arg = t.mid(prefix.size(), colon - prefix.size());
    // A blank left in the encoded text means a second argument, and then no name is given rather
    // than a wrong one. tokenReason() is more lenient and ignores what follows the first argument.
    return arg.contains(QLatin1Char(' ')) ? QString() : QString::fromUtf8(QByteArray::fromPercentEncoding(arg.toLatin1()));
}

// openvpn uses this line for a refused key password and for a refused token PIN, so a true result
// does not tell which of them it was. Case is ignored in the comparison, unlike in
// unusableCertificate().
bool VpnMessages::keyRefused(const QString& line)
{
    return line.contains(QLatin1String("private key password verification failed"), Qt::CaseInsensitive);
}

bool VpnMessages::unusableCertificate(const QString& line)
{
    return line.contains(QLatin1String("Cannot use certificate"));
}

// Words openvpn's refusal of a configuration. Three forms are tried: fixed messages, an option not
// recognized, and an option in the wrong place. The empty result matters to the callers: worded()
// then falls back on openvpn's own words, and ofHerOption() speaks only when there is no sentence
// here.
QString VpnMessages::optionsRefusal(const QString& line)
{
    // The service passes openvpn's "Options error: " line on without its prefix.
    QString text = line.trimmed();
    if (text.startsWith(QLatin1String("Options error:")))
        text = after(text, QLatin1String("Options error:"));
    // openvpn 2.6's refusals of a configuration before it connects (its options.c), each in full
    // or, with `prefix`, as it begins.
    static const struct {
        const char* openvpn;
        // True where openvpn's message goes on after these words, so that only the beginning can
        // be compared. With false the whole line must match, and a message that merely begins
        // alike is not taken for this one.
        bool prefix;
        const char* text;
    } rows[] = {
        {"You must define TUN/TAP device (--dev)", false,
         QT_TR_NOOP("The configuration names no network device (dev): the VPN program cannot start without one")},
        {"--remote MUST be used in TCP Client mode", false, QT_TR_NOOP("The configuration names no VPN server (remote)")},
        {"--nobind doesn't make sense unless used with --remote", false,
         QT_TR_NOOP("The configuration names no VPN server (remote)")},
        {"You must define CA file (--ca)", true,
         QT_TR_NOOP("The configuration names no certificate chain (ca) to check the VPN server by")},
        {"You must define certificate file (--cert) or PKCS#12 file (--pkcs12)", false,
         QT_TR_NOOP("The configuration names no certificate (cert) and no key container (pkcs12)")},
        {"You must define private key file (--key) or PKCS#12 file (--pkcs12)", false,
         QT_TR_NOOP("The configuration names no private key (key) and no key container (pkcs12)")},
        {"If you use one of --cert or --key, you must use them both", false,
         QT_TR_NOOP("The configuration names a certificate (cert) without its key (key), or a key without its "
                    "certificate")},
    };
    // `text` has neither the prefix nor outer blanks at this point; either would make the
    // comparisons fail. Two rows share a sentence, as openvpn reports a missing `remote` in
    // different words.
    for (const auto& r : rows)
        if (r.prefix ? text.startsWith(QLatin1String(r.openvpn)) : text == QLatin1String(r.openvpn))
            return tr(r.text);
    // "Unrecognized option or missing or extra parameter(s) in <file>:<line>: <option> (2.6.14)":
    // the file is the copy the service wrote, so its line is not named.
    if (const QLatin1String unknown("Unrecognized option or missing or extra parameter(s)"); text.startsWith(unknown)) {
        // From " in /run/a.conf:12: foo (2.6.14)" the version is cut first and then all up to the
        // last ": ", which leaves "foo".
        QString option = text.mid(unknown.size());
        // The last " (" is the version's; a file name may hold one of its own further to the
        // front, and cutting there would lose the option.
        if (const qsizetype version = option.lastIndexOf(QLatin1String(" (")); version >= 0)
            option.truncate(version);
        option = option.section(QLatin1String(": "), -1).trimmed();
        if (option.startsWith(QLatin1String("--")))
            option = option.mid(2);
        return tr("The VPN program does not know the option %1, or it has too many or too few arguments").arg(option);
    }
    // "option 'ca' cannot be used in this context ([CONNECTION-OPTIONS])"
    static const QRegularExpression context(QStringLiteral("^option '([^']*)' cannot be used in this context \\((.*)\\)$"));
    // The first capture is the option, the second the place openvpn refuses it in. The pattern is
    // anchored at both ends, so it fits the whole message only, and being static it is compiled
    // once.
    if (const QRegularExpressionMatch m = context.match(text); m.hasMatch()) {
        if (m.captured(2) == QLatin1String("[CONNECTION-OPTIONS]"))
            return tr("The option %1 cannot be used inside a connection block (<connection>)").arg(m.captured(1));
        return tr("The option %1 cannot be used where the configuration puts it").arg(m.captured(1));
    }
    return {};
}

namespace {

// The last line of `name` (the one openvpn uses), or null; with `alone`, also a line of the
// option without arguments ("opt-verify").
const ovpn::Option* lastOf(const QList<ovpn::Option>& options, QLatin1String name, bool alone = false)
{
    // The pointer leads into the caller's list and holds only as long as that list is not changed.
    // Without `alone` the option found has at least one argument, which ofHerLine() relies on when
    // it calls args.first().
    const ovpn::Option* last = nullptr;
    for (const ovpn::Option& o : options)
        if (o.name == name && (alone || !o.args.isEmpty()))
            last = &o;
    return last;
}

} // namespace

// Finds the user's own configuration line behind an openvpn message. Certificate messages are told
// first, then static key messages, and the rest is left to ofHerOption(). `options` must come from
// the configuration that was started, or the line numbers would point elsewhere. Empty when no
// option fits.
QString VpnMessages::ofHerLine(const QString& line, const QList<ovpn::Option>& options)
{
    // The service puts her certificate files inline: openvpn then names none of hers. "Cannot
    // load CA certificate file [[INLINE]] (no entries were read)", "Cannot load inline
    // certificate file", "Cannot load certificate file NAME".
    const bool ca = line.contains(QLatin1String("Cannot load CA certificate file"));
    if (ca || line.contains(QLatin1String("Cannot load inline certificate file")) ||
        line.contains(QLatin1String("Cannot load certificate file"))) {
        if (const ovpn::Option* o = lastOf(options, QLatin1String(ca ? "ca" : "cert"))) {
            // A line break in the first argument shows that it is the text of a block and not a
            // file name. That text would fill the message, so the block form shows only the
            // option's name.
            if (o->args.first().contains(QLatin1Char('\n')))
                return onLine(tr("The <%1> block holds no certificate openvpn can load").arg(o->name), o->line);
            return onLine(tr("%2, named by %1, holds no certificate openvpn can load").arg(o->name, o->args.first()),
                          o->line);
        }
        // The message is about certificates, but the configuration has no such option with an
        // argument. The empty result ends the search, as the tests below are for other messages.
        return {};
    }
    // "Insufficient key material or header text not found in file '[[INLINE]]' (0/256/2048
    // bytes)", "Footer text not found", "Non-Hex character", "... does not have OpenVPN Static Key
    // format": a static key that is none, read by openvpn 2.6 for secret, tls-auth and tls-crypt.
    static const char* const staticKeyLines[] = {"Insufficient key material or header text not found",
                                                 "Footer text not found", "Non-Hex",
                                                 "does not have OpenVPN Static Key format"};
    // A line with none of the phrases is no static key message and goes on to the search by option
    // names. The phrases are parts of openvpn's messages, so each is looked for anywhere in the
    // line.
    if (std::none_of(std::begin(staticKeyLines), std::end(staticKeyLines),
                     [&](const char* l) { return line.contains(QLatin1String(l)); }))
        return ofHerOption(line, options);
    // The message does not say which option the key came from. The first of the three in the order
    // of the configuration that has an argument is taken, while lastOf() above takes the last.
    for (const ovpn::Option& o : options) {
        if ((o.name != QLatin1String("tls-crypt") && o.name != QLatin1String("tls-auth") &&
             o.name != QLatin1String("secret")) ||
            o.args.isEmpty())
            continue;
        if (o.args.first().contains(QLatin1Char('\n')))
            return onLine(tr("The <%1> block holds no OpenVPN static key").arg(o.name), o.line);
        return onLine(tr("%2, named by %1, holds no OpenVPN static key (\"openvpn --genkey secret\" makes one)")
                          .arg(o.name, o.args.first()),
                      o.line);
    }
    return {};
}

// Adds the line of the `crl-verify` option to a sentence about the revocation list. The sentence
// is complete without it, so a configuration that lacks the option gets it back unchanged, not an
// empty string as from the functions around this one.
QString VpnMessages::ofHerList(const QString& text, const QList<ovpn::Option>& options)
{
    const ovpn::Option* o = lastOf(options, QLatin1String("crl-verify"));
    return o ? onLine(text, o->line) : text;
}

// Ties a message to the option of the configuration it speaks of. Names are collected first, from
// the line itself or, failing that, from known phrases; then the first name that the configuration
// really has is reported with its line. Empty when none of them is there.
QString VpnMessages::ofHerOption(const QString& line, const QList<ovpn::Option>& options)
{
    // What has words of its own keeps them.
    if (!optionsRefusal(line).isEmpty())
        return {};
    // openvpn names the options by "--name", the first of hers told ("--local and --remote
    // addresses must be distinct": her remote); its tunnel MTU below 100 by "MTU is too small".
    static const QRegularExpression named(QStringLiteral("(?:^|[\\s(])--([a-z][a-z0-9-]*)"));
    QStringList names;
    // The order of the names in the message is kept and decides later. The pattern wants the
    // start, a blank or "(" before "--", so a double dash inside a word is not read as an option.
    for (QRegularExpressionMatchIterator it = named.globalMatch(line); it.hasNext();)
        names << it.next().captured(1);
    // Each phrase is tried only while no name was found, so an option that openvpn names itself
    // goes before a guess. The names stand in order of preference: with both options in the
    // configuration, `tun-mtu` is reported and not `link-mtu`.
    if (names.isEmpty() && line.contains(QLatin1String("MTU is too small")))
        names << QStringLiteral("tun-mtu") << QStringLiteral("link-mtu");
    // Lines that name none: its buffers too large for her tunnel, her certificate's key below
    // the TLS level she set (OpenSSL's words), no entry left of the protocol she forces.
    if (names.isEmpty() && line.contains(QLatin1String("fatal buffer size error")))
        names << QStringLiteral("tun-mtu") << QStringLiteral("tun-mtu-extra") << QStringLiteral("link-mtu");
    if (names.isEmpty() && line.contains(QLatin1String("ee key too small")))
        names << QStringLiteral("tls-cipher") << QStringLiteral("tls-cert-profile");
    if (names.isEmpty() && line.contains(QLatin1String("No usable connection profiles are present")))
        names << QStringLiteral("proto-force");
    for (const QString& name : names) {
        // QLatin1String does not own its characters, so the array needs a name that outlives the
        // call below.
        const QByteArray latin = name.toLatin1();
        // `alone` is true here because an option without arguments can be the cause as well.
        // Therefore only name and line are used from it; args.first() could meet an empty list.
        if (const ovpn::Option* o = lastOf(options, QLatin1String(latin), true)) {
            QString text = line.trimmed();
            if (text.startsWith(QLatin1String("Options error:")))
                text = after(text, QLatin1String("Options error:"));
            return onLine(tr("The VPN program cannot go on with option %1 as the configuration gives it (it says: %2)")
                              .arg(o->name, text),
                          o->line);
        }
    }
    return {};
}

// Gives one sentence for a line of the VPN program's. The tests run from top to bottom, so a
// special phrase has to stand above a general one that would catch it too. There is no empty
// result: the last return sets the line itself into a sentence.
QString VpnMessages::worded(const QString& line)
{
    // An earlier service left openvpn's microseconds ("us=737344 ") before its line.
    static const QRegularExpression micro(QStringLiteral("^us=\\d+ "));
    // Trimmed first, because the pattern is anchored at the start and a blank before "us=" would
    // keep it from matching.
    const QString text = line.trimmed().remove(micro);
    // A token reason must go first: its English part is free text and could hold a phrase that one
    // of the later tests looks for.
    if (const QString reason = tokenReason(text); !reason.isEmpty())
        return reason;
    // openvpn 2.6's lines.
    if (text.contains(QLatin1String("could not read Auth username/password/ok/string from management interface")))
        return tr("ERROR: no 2FA code entered");
    if (unusableCertificate(text))
        return tr("The key container holds no certificate openvpn can use (it may still hold only a certificate "
                  "request)");
    if (text.contains(QLatin1String("Cannot load CA certificate")) ||
        text.contains(QLatin1String("Cannot load inline certificate file")))
        return tr("The certificate chain (CA) of the configuration cannot be loaded");
    if (text.contains(QLatin1String("Cannot load certificate")))
        return tr("The certificate of the configuration cannot be loaded");
    // openvpn's words do not tell a wrong password from a damaged key, so the sentence names both.
    if (text.contains(QLatin1String("Cannot load private key")))
        return tr("The private key of the configuration cannot be loaded (wrong password or damaged key)");
    // openvpn 2.6 ends so when a key's password or a token's PIN was refused, and also when the
    // user cancelled the insertion of a token ("Error: private key password verification failed").
    if (keyRefused(text))
        return tr("The private key of the configuration cannot be used: its password or PIN was refused, or its "
                  "token was not inserted");
    if (text.contains(QLatin1String("PKCS#11: Cannot initialize provider")) ||
        text.contains(QLatin1String("PKCS#11: Cannot add provider"))) {
        // openvpn names the module it tried in quotes: "provider '/usr/lib/x.so' 5-'...'".
        const QLatin1String marker("provider '");
        // In "provider '/usr/lib/x.so' 5-'...'" the name runs from behind the marker to the next
        // quote; the search for its end must start there, or it would find the marker's own
        // opening quote.
        const qsizetype from = text.indexOf(marker);
        const qsizetype to = from < 0 ? -1 : text.indexOf(QLatin1Char('\''), from + marker.size());
        // Needs at least one character between the quotes. It also fails for a missing marker or
        // closing quote, where `to` is -1, and the sentence without a name follows.
        if (to > from + marker.size())
            return tr("The token's module %1 cannot be loaded by the VPN program")
                .arg(text.mid(from + marker.size(), to - from - marker.size()));
        return tr("The token's module cannot be loaded by the VPN program");
    }
    if (text.contains(QLatin1String("AUTH_FAILED")))
        return tr("The VPN server refused the authentication");
    // Has to come before the next test, which takes any line that begins "Options error:" and
    // shows openvpn's English in place of the sentences found here.
    if (const QString refusal = optionsRefusal(text); !refusal.isEmpty())
        return refusal;
    if (text.startsWith(QLatin1String("Options error:")))
        return tr("The VPN program refused the configuration: %1").arg(after(text, QLatin1String("Options error:")));
    if (text.contains(QLatin1String("All connections have been connect-retry-max")))
        return tr("The VPN server could not be reached");
    // Compared whole: the line says nothing of the cause, so the user is sent to the log. A longer
    // line with these words keeps its own text through the last return.
    if (text == QLatin1String("Exiting due to fatal error"))
        return tr("The VPN program stopped because of an error; see the connection log");
    // Its own words only as the detail of ours.
    return tr("The VPN program stopped on an error (it says: %1)").arg(text);
}

namespace {

// What a VERIFY ERROR line of openvpn's says of the server's certificate.
AttemptTrace::ServerCertificate verifyError(const QString& text)
{
    using S = AttemptTrace::ServerCertificate;
    // "error=CRL has expired: CN=server, serial=...": every error of OpenSSL's about a list
    // names it (openvpn only warns of a certificate no list of hers covers).
    const qsizetype at = text.indexOf(QLatin1String("error="));
    // Only the part between "error=" (6 characters) and the next ": " is searched. What follows is
    // the certificate's subject, and a server named "CN=CRL host" with an expired certificate
    // would otherwise be taken for a problem of the list.
    if (at >= 0 && text.mid(at + 6, text.indexOf(QLatin1String(": "), at) - at - 6).contains(QLatin1String("CRL")))
        return S::RevocationList;
    // OpenSSL's texts, as openvpn 2.6 puts them after "error=".
    if (text.contains(QLatin1String("error=certificate has expired")))
        return S::Expired;
    // These four texts all mean that no trusted issuer was found. They match as beginnings, so
    // "error=self-signed certificate in certificate chain" counts too.
    for (const char* unknown : {"error=self-signed certificate", "error=unable to get local issuer certificate",
                                "error=unable to get issuer certificate", "error=unable to verify the first certificate"})
        if (text.contains(QLatin1String(unknown)))
            return S::UnknownIssuer;
    return S::Refused; // VERIFY KU ERROR, VERIFY X509NAME ERROR, a certificate not yet valid, ...
}

} // namespace

// Takes in one line of the management interface. The branches form one chain, so a line sets the
// facts of its first match only. No branch sets a flag back to false: what an earlier attempt left
// stays until the caller begins with a fresh trace.
void AttemptTrace::note(const QString& managementLine)
{
    // ">LOG:<time>,<flags>,<text>" (openvpn 2.6's management notes, "log").
    if (!managementLine.startsWith(QLatin1String(">LOG:")))
        return;
    // Everything from the third field on, so commas within the message stay:
    // ">LOG:1700000000,N,TLS: Initial packet from X, sid=1" gives "TLS: Initial packet from X,
    // sid=1".
    const QString text = managementLine.section(QLatin1Char(','), 2);
    // The lines below are openvpn 2.6's, as its management interface sends them.
    if (text.contains(QLatin1String(" link remote: "))) {
        // "UDPv4 link remote: [AF_INET]192.0.2.1:1194", "TCP_CLIENT link remote: ...".
        linkOpened = true;
    } else if (text.startsWith(QLatin1String("TLS: Initial packet from"))) {
        serverAnswered = true;
        // mid(5) drops ">LOG:" and the first field is left, a time in whole seconds. restarted()
        // adds the handshake window to it and compares the sum with the time of the user's answer,
        // so both must count from the same clock.
        handshakeStartedAt = managementLine.mid(5).section(QLatin1Char(','), 0, 0).toLongLong();
    } else if (text.startsWith(QLatin1String("VERIFY OK: depth=0"))) {
        // A good result only replaces "not seen yet". Without the test, a later VERIFY OK would
        // wipe out an error noted before it, and restarted() would lose the cause.
        if (serverCertificate == ServerCertificate::Unseen)
            serverCertificate = ServerCertificate::Verified;
    } else if (text.startsWith(QLatin1String("VERIFY ")) && text.contains(QLatin1String("ERROR"))) {
        serverCertificate = verifyError(text); // VERIFY ERROR, VERIFY KU ERROR, VERIFY X509NAME ERROR, ...
        if (serverCertificate == ServerCertificate::RevocationList) {
            // verifyError() found "CRL" behind "error=", so the marker is there and indexOf()
            // cannot give -1. The text kept is OpenSSL's, without the subject: "error=CRL has
            // expired: CN=server" leaves "CRL has expired", the form restarted() compares with.
            const qsizetype at = text.indexOf(QLatin1String("error=")) + 6;
            revocationListError = text.mid(at, text.indexOf(QLatin1String(": "), at) - at);
        }
    } else if (text == QLatin1String("WARNING: Your certificate has expired!")) {
        ownCertificateExpired = true;
    } else if (text.startsWith(QLatin1String("AUTH: Received control message: AUTH_FAILED,CRV1:"))) {
        // The refusal that carries a CRV1 challenge is a question and not a failed login;
        // restarted() needs the flag to tell them apart, because both end with the reason
        // auth-failure.
        challengeAsked = true;
    } else if (const QLatin1String window("TLS Error: TLS key negotiation failed to occur within "); text.startsWith(window)) {
        bool ok = false;
        // "... failed to occur within 60 seconds (check your network connectivity)" gives 60, the
        // word up to the first blank. A text that is no number, or one not above 0, leaves the
        // window as it was.
        const int seconds = text.mid(window.size()).section(QLatin1Char(' '), 0, 0).toInt(&ok);
        if (ok && seconds > 0)
            handshakeWindow = seconds;
    } else if (text.contains(QLatin1String("Peer Connection Initiated with"))) {
        // Marks the end of the handshake. From here on restarted() reads a reset as a broken
        // connection and no longer as a failed start, and meanwhile() has nothing more to say.
        peerInitiated = true;
    } else if (text.contains(QLatin1String("Network is unreachable")) ||
               text.startsWith(QLatin1String("Network unreachable"))) {
        networkUnreachable = true;
    } else if ((text.startsWith(QLatin1String("TCP: connect to ")) && text.endsWith(QLatin1String("Connection refused"))) ||
               (text.startsWith(QLatin1String("read UDP")) && text.contains(QLatin1String("[ECONNREFUSED]")))) {
        // A UDP server's host answers each packet with "port unreachable": openvpn tells it
        // on every read ("read UDPv4 [ECONNREFUSED]: Connection refused (fd=4,code=111)"),
        // and tries on until its handshake window ends.
        connectionRefused = true;
    } else if (text.startsWith(QLatin1String("TCP: connect to ")) &&
               (text.endsWith(QLatin1String("Connection timed out")) || text.endsWith(QLatin1String("No route to host")))) {
        // "No route to host" is counted with the timeout: either way the server gave no answer, as
        // opposed to a refusal by its host.
        connectTimedOut = true;
    } else if (const QLatin1String resolve("RESOLVE: Cannot resolve host address: "); text.startsWith(resolve)) {
        // "RESOLVE: Cannot resolve host address: vpn.example.org:1194 (Name or service not known)"
        const qsizetype why = text.indexOf(QLatin1String(" ("), resolve.size());
        // For the line above, `why` is where " (Name" begins, and the name kept is
        // "vpn.example.org:1194", port included. Without a bracket the length -1 takes the rest of
        // the line.
        unresolvedName = text.mid(resolve.size(), why < 0 ? -1 : why - resolve.size());
        // Only this reason is taken to mean that the name does not exist. With any other, such as
        // a temporary failure, restarted() says that the name service does not answer.
        nameUnknown = why >= 0 && text.mid(why).startsWith(QLatin1String(" (Name or service not known)"));
    }
}

// Explains why an attempt ended and whether another can help. The tests go from the closest cause
// to the most general: a refused answer of the user's, the certificates, the network, and at last
// openvpn's bare reason. The order carries meaning, because one reason such as tls-error has many
// causes, and only the trace tells them apart.
AttemptEnd VpnMessages::restarted(const QString& stateLine, const AttemptTrace& trace)
{
    // The third field of the state line: "1700000000,RECONNECTING,tls-error,," gives "tls-error".
    const QString reason = stateLine.section(QLatin1Char(','), 2, 2).trimmed();
    // The helpers build the result from three values: the text, whether the attempt is over for
    // good, and the bare cause. Here the text has "retrying: " before the cause, and the last
    // value keeps the cause without it.
    const auto retrying = [](const QString& cause) { return AttemptEnd{tr("retrying: %1").arg(cause), false, cause}; };
    // Takes a literal marked with QT_TR_NOOP. The marks at the calls are needed, because the tool
    // that collects texts for translation cannot see what a variable given to tr() holds.
    const auto says = [&](const char* text) { return retrying(tr(text)); };
    // true as the second value says that no further try is worth making, so only causes that stay
    // the same at the next try belong here.
    const auto ends = [](const QString& text) { return AttemptEnd{text, true, text}; };
    using R = AttemptTrace::Refused;
    using S = AttemptTrace::ServerCertificate;
    // An answer of the user's that was just refused is the first thing to know.
    switch (trace.refused) {
    case R::KeyPassword: return says(QT_TR_NOOP("the key password was refused"));
    case R::TokenPin: return says(QT_TR_NOOP("the token's PIN was refused"));
    case R::SecondFactor: return says(QT_TR_NOOP("the 2FA code was refused"));
    case R::None: break;
    }
    // A server that rejects the client may simply close the TCP connection, so a reset before the
    // peer was initiated counts as a failed handshake. After that point the same reason is a break
    // of a running connection and goes to the table below.
    const bool handshakeEnded = reason == QLatin1String("tls-error") ||
                                (reason == QLatin1String("connection-reset") && !trace.peerInitiated);
    // What another try cannot mend ends the attempt: the same certificates meet again.
    if (handshakeEnded) {
        // Every value but Unseen and Verified returns from here. Those two leave the switch, and
        // the checks of the client's own certificate and of the time follow.
        switch (trace.serverCertificate) {
        case S::Expired:
            return ends(tr("The server's certificate has expired; the server's administrator must renew it"));
        case S::UnknownIssuer:
            return ends(tr("The server's certificate is not issued by a CA this configuration trusts (check the "
                           "configuration's CA certificate)"));
        case S::Refused: return ends(tr("The server's certificate was not accepted; see the connection log"));
        case S::RevocationList: {
            // Her list, not the server: the same list meets every server again.
            const QString& e = trace.revocationListError;
            // The comparisons are with OpenSSL's exact words as note() kept them. Known causes get
            // advice of their own; any other text is shown as it is in the last return of this
            // case.
            if (e == QLatin1String("CRL has expired"))
                return ends(tr("The certificate revocation list (crl-verify) of the configuration has expired; a newer "
                               "list is needed from its CA"));
            if (e == QLatin1String("CRL is not yet valid"))
                return ends(tr("The certificate revocation list (crl-verify) of the configuration is not valid yet "
                               "(check this computer's clock)"));
            if (e == QLatin1String("CRL signature failure") || e == QLatin1String("unable to decrypt CRL's signature"))
                return ends(tr("The certificate revocation list (crl-verify) of the configuration is not signed by its "
                               "CA's key"));
            return ends(tr("The certificate revocation list (crl-verify) of the configuration was refused when the "
                           "server's certificate was checked (OpenSSL says: %1)")
                            .arg(e));
        }
        case S::Unseen:
        case S::Verified: break;
        }
    }
    // An expired certificate is blamed only when the handshake was not finished; once the peer was
    // initiated, the server had accepted the certificate, and the cause lies elsewhere.
    if (handshakeEnded && trace.ownCertificateExpired && !trace.peerInitiated) {
        // note() sets only the flag and not the date, so the date may be absent and the sentence
        // must do without it.
        if (trace.ownCertificateExpiry.isValid())
            return ends(tr("Your certificate expired on %1; a new certificate is needed to connect")
                            .arg(trace.ownCertificateExpiry.toString(Qt::ISODate)));
        return ends(tr("Your certificate has expired; a new certificate is needed to connect"));
    }
    // Needs an answer of the server: without its first packet nothing can be said about the
    // handshake, and the network checks further down decide.
    if (handshakeEnded && trace.serverAnswered && !trace.peerInitiated) {
        // openvpn's handshake has its time (hand-window) also while a prompt waits for the
        // user (a token's PIN is asked within it); a key's password, asked before, does not count.
        const bool late = trace.userAsked &&
                          (trace.answeredAt < 0 ||
                           trace.answeredAt >= double(trace.handshakeStartedAt + trace.handshakeWindow));
        // With a handshake begun at 1000 and a window of 60, an answer at 1065 is late and one at
        // 1020 is not; a negative `answeredAt` is late too. This must be tested before the
        // server's certificate is looked at, or a slow PIN entry would end the attempt with the
        // false claim that the server refused the client's certificate.
        if (late)
            return says(QT_TR_NOOP("the handshake with the server took too long while the password or PIN was asked"));
        // The server sent its certificate, which this client accepted, and then gave up on the
        // handshake: it did not accept this client's certificate.
        if (trace.serverCertificate == S::Verified)
            return ends(tr("The server did not accept this client's certificate"));
        return says(QT_TR_NOOP("the TLS handshake with the server failed"));
    }
    // A CRV1 server refuses the first answer with its challenge, which is asked next.
    if (reason == QLatin1String("auth-failure") && trace.challengeAsked)
        return says(QT_TR_NOOP("the server asks for the answer to its challenge"));
    // openvpn names the missing network itself or only says connection-failed; in that case the
    // line that note() saw decides. This stands before the refused and timed-out checks, so with
    // several flags set the missing network is named.
    if (reason == QLatin1String("network-unreachable") ||
        (reason == QLatin1String("connection-failed") && trace.networkUnreachable))
        return says(QT_TR_NOOP("there is no network connection"));
    // tls-error without an answer is the UDP case: the handshake window passes while the host
    // reports a closed port. Once the server has answered, its port is plainly open, and an older
    // refusal in the trace must not be blamed.
    if ((reason == QLatin1String("connection-failed") || (reason == QLatin1String("tls-error") && !trace.serverAnswered)) &&
        trace.connectionRefused)
        return says(QT_TR_NOOP("the server refused the connection (nothing answers at its port)"));
    if (reason == QLatin1String("connection-failed") && trace.connectTimedOut)
        return says(QT_TR_NOOP("the server does not answer"));
    // A noted name is taken as the cause whatever reason openvpn gives, as the closer causes were
    // ruled out above.
    if (reason == QLatin1String("Could not determine IPv4/IPv6 protocol") || !trace.unresolvedName.isEmpty()) {
        if (trace.unresolvedName.isEmpty())
            return says(QT_TR_NOOP("the server's name cannot be resolved"));
        return retrying((trace.nameUnknown ? tr("the server's name %1 is not known")
                                           : tr("the server's name %1 cannot be looked up (the name service does not answer)"))
                            .arg(trace.unresolvedName));
    }
    // openvpn 2.6's reasons for a restart (the text of the signal that restarts the attempt).
    static const struct {
        // openvpn's own word, compared whole. Several words may share a sentence, as
        // connection-failed and server_poll do. tls-error comes this far when the server gave no
        // answer or when the peer had been initiated before.
        const char* reason;
        const char* text;
    } reasons[] = {
        {"tls-error", QT_TR_NOOP("the server does not answer (TLS handshake failed)")},
        {"ping-restart", QT_TR_NOOP("the server stopped answering")},
        {"connection-reset", QT_TR_NOOP("the connection was reset")},
        {"connection-reset-restart", QT_TR_NOOP("the connection was reset")},
        {"connection-failed", QT_TR_NOOP("the server cannot be reached")},
        {"server_poll", QT_TR_NOOP("the server cannot be reached")},
        {"auth-failure", QT_TR_NOOP("the server refused the authentication")},
        {"server-pushed-connection-reset", QT_TR_NOOP("the server asked to reconnect")},
        {"private-key-password-failure", QT_TR_NOOP("the key password was refused")},
        // A restart asked for without a reason (the row's "Reconnect", say) is named by its signal.
        {"SIGUSR1", QT_TR_NOOP("the connection is restarted")},
        {"SIGHUP", QT_TR_NOOP("the connection is restarted")},
    };
    if (reason.isEmpty())
        return {tr("retrying"), false, QString()};
    // These all mean another try. A cause that should end the attempt has to be caught above,
    // since says() cannot express it.
    for (const auto& r : reasons)
        if (reason == QLatin1String(r.reason))
            return says(r.text);
    // A reason this client does not know is not shown in openvpn's words: the log has them.
    return {tr("retrying (the reason is in the connection log)"), false, QString()};
}

// Tells what is already known while an attempt still runs, before openvpn gives it up; empty when
// there is nothing to add. The expired certificate goes before the refused port, because it does
// not mend itself while openvpn tries on.
QString VpnMessages::meanwhile(const AttemptTrace& trace)
{
    if (trace.peerInitiated)
        return {};
    // openvpn warns as it loads the certificate and goes on; the server refuses it later.
    if (trace.ownCertificateExpired) {
        // The sentences are the same as in restarted(), so the wording does not change when the
        // attempt then ends for this reason. Whoever edits one should edit both.
        if (trace.ownCertificateExpiry.isValid())
            return tr("Your certificate expired on %1; a new certificate is needed to connect")
                .arg(trace.ownCertificateExpiry.toString(Qt::ISODate));
        return tr("Your certificate has expired; a new certificate is needed to connect");
    }
    // A UDP server's refusal comes while openvpn keeps sending within its handshake window.
    if (trace.connectionRefused && !trace.serverAnswered)
        return tr("retrying: %1").arg(tr("the server refused the connection (nothing answers at its port)"));
    // A refusal followed by an answer from the server is out of date and leads here, as does a
    // trace without the facts above.
    return {};
}

// Only the time of day is shown, in 24-hour form: "retrying: the connection was reset" becomes
// "retrying: the connection was reset; next try at 14:05:09". Both values go into one arg() call,
// so a "%2" in the row's text, which may hold a server's name, is not filled in.
QString VpnMessages::nextTry(const QString& rowText, const QDateTime& at)
{
    return tr("%1; next try at %2").arg(rowText, at.toString(QStringLiteral("HH:mm:ss")));
}
