#pragma once
// What the service itself found wrong with a connection, sent to the client as a kind and its
// parameters (signal `reported`, just before the `fatalError` that ends the attempt, or alone
// for a notice); the client words it in the user's language. The fatalError's English text
// stays for the logs.
#include <QString>
#include <QStringList>

namespace reports {

// The server asks for credentials the client cannot give: [the credential's name].
inline constexpr char kCredentialsUnsupported[] = "credentials-unsupported";
// The configuration is refused. Parameters, as the kind says:
inline constexpr char kRefusedOption[] = "refused-option";             // [option] not allowed
// [option, cause]: what it would do as root ("runs", "loads", "binds", "writes", "reads",
// "system", "server", "management", "standalone", "removed": ovpnsyntax::causeName).
inline constexpr char kRefusedForbidden[] = "refused-forbidden";
inline constexpr char kRefusedUnknown[] = "refused-unknown";           // [option] not openvpn's
inline constexpr char kRefusedGenericConfig[] = "refused-generic-config"; // [] setenv GENERIC_CONFIG
inline constexpr char kRefusedValue[] = "refused-value";               // [option, value] openvpn refuses
inline constexpr char kRefusedArguments[] = "refused-arguments";       // [option] wrong count
inline constexpr char kRefusedTooLong[] = "refused-too-long";          // [option]
inline constexpr char kRefusedInline[] = "refused-inline";             // [option] cannot be inline
inline constexpr char kRefusedNestedBlock[] = "refused-nested-block";  // [tag]
inline constexpr char kRefusedLine[] = "refused-line";                 // [line number] unreadable
inline constexpr char kRefusedOpenBlock[] = "refused-open-block";      // [tag] not closed
inline constexpr char kRefusedFile[] = "refused-file";                 // [option, why] unreadable
inline constexpr char kRefusedNotText[] = "refused-not-text";          // [option, file]
// [option, file, cause] and for the sizes [..., MiB]: the file her line names cannot be used
// ("missing", "not-regular", "linked", "unreachable", "not-private", "not-owned", "too-large",
// "too-large-together", "container-too-large" (more than her agent takes), "late", "stopping",
// "no-identity", "no-room", "unreadable"). Earlier services
// sent kRefusedFile with an English reason instead.
inline constexpr char kRefusedFileCause[] = "refused-file-cause";
// What openvpn would stop on in the bytes of a file or block her line hands it, found before it
// runs: [option, file (empty for a block), cause, ...] (filecontent::Fault: "empty",
// "static-key-none", "static-key-not-hex" [line in the key], "static-key-cut",
// "static-key-short" [keys found of the two], "tls-crypt-v2-none", "tls-crypt-v2-size"
// [bytes], "certificate-none", "certificate-damaged", "private-key-none",
// "private-key-damaged", "wrong-kind" [what it holds], "key-of-other-certificate" [the
// certificate's file, empty for a block, and line]), on the line of her option or block.
inline constexpr char kRefusedFileContent[] = "refused-file-content";
inline constexpr char kRefusedProtocol[] = "refused-protocol";         // [option, protocol]
inline constexpr char kRefusedAdapter[] = "refused-adapter";           // [device]
inline constexpr char kRefusedDeviceName[] = "refused-device-name";   // [device] not UTF-8 text
// openvpn reads an inline block into a buffer it cannot grow past [KiB]: [tag, KiB].
inline constexpr char kRefusedInlineSize[] = "refused-inline-size";
inline constexpr char kRefusedModule[] = "refused-module";             // [module, folders]
inline constexpr char kRefusedCredentialsFile[] = "refused-credentials-file"; // [option]
inline constexpr char kRefusedKeyDirection[] = "refused-key-direction"; // [option]
inline constexpr char kRefusedNulByte[] = "refused-nul-byte";          // []
inline constexpr char kRefusedPath[] = "refused-path";                 // [path] not a plain file
inline constexpr char kRefusedRootFolder[] = "refused-root-folder";    // [path]
inline constexpr char kRefusedUnreadable[] = "refused-unreadable";     // [why] the file itself
inline constexpr char kRefusedNoOption[] = "refused-no-option";        // [] empty, or only comments
// openvpn's own rules for a <connection> block: an option it does not take there, and a
// block without the "remote" each one must hold.
inline constexpr char kRefusedInConnection[] = "refused-in-connection"; // [option]
inline constexpr char kRefusedNoRemote[] = "refused-no-remote";        // []
// A "setenv" whose variable name [name] openvpn stops on (fewer than two characters).
inline constexpr char kRefusedVariableName[] = "refused-variable-name";
// An address of "dns server N address" or "dhcp-option DNS" not in its standard form (as
// inet_pton reads it), which openvpn or the C library would read as another: [option, word].
inline constexpr char kRefusedAddress[] = "refused-address";
// A "dns" line openvpn 2.6 stops on: a server priority outside -128..127 [value]; an address
// whose port is not 1..65535 [option, word]; a ninth address of one server [priority, 8]; a
// server given no address on any line [priority] (at its first line).
inline constexpr char kRefusedDnsPriority[] = "refused-dns-priority";
inline constexpr char kRefusedDnsPort[] = "refused-dns-port";
inline constexpr char kRefusedDnsAddresses[] = "refused-dns-addresses";
inline constexpr char kRefusedDnsNoAddress[] = "refused-dns-no-address";
// A value openvpn 2.6 stops on as it reads her options: a number outside what it takes
// [option, value, least, most] (either bound empty where openvpn sets none); two options it
// does not take together [option, other] ("fragment" over a TCP "proto"); "keepalive" whose
// times are not above 0, or whose restart time is less than twice its ping time [option,
// ping, restart]; a cipher or digest OpenSSL does not give its data channel [option, name].
inline constexpr char kRefusedValueRange[] = "refused-value-range";
inline constexpr char kRefusedTogether[] = "refused-together";
// An option openvpn takes only with another [option, the other as it must stand].
inline constexpr char kRefusedWithout[] = "refused-without";
inline constexpr char kRefusedKeepalive[] = "refused-keepalive";
inline constexpr char kRefusedCipher[] = "refused-cipher";
// The line of her configuration (1-based) where the check found the refusal sent next:
// [line]. Sent just before it, and only with a line; a client that does not know it ignores it.
inline constexpr char kRefusalLine[] = "refusal-line";
// Not a refusal: a line the check leaves out of the text it writes, noted at import:
// [option, cause] ("ignored": openvpn ignores it, on Linux or in that form; "moot": the
// service does it; "environment": a variable only the commands root's openvpn runs would see,
// the option named with it, as "setenv LD_PRELOAD"; "rights", "priority", "memory": openvpn
// runs without it as the service runs it, as root, at the service's priority, its memory not
// locked).
inline constexpr char kLeftOut[] = "left-out";
// The service could not start the VPN program for this connection: [].
inline constexpr char kConfigurationNotWritten[] = "configuration-not-written";
inline constexpr char kManagementSocketFailed[] = "management-socket-failed";
inline constexpr char kManagementSocketTaken[] = "management-socket-taken";
// A thread or process the connection needs could not be started: the machine has no room for
// another now (its pid space, or a bound on processes above the service, is used up): [].
inline constexpr char kNoRoom[] = "no-room";
// The VPN program ended by itself without a word of why: [its exit code], or it crashed: [].
inline constexpr char kProgramEnded[] = "program-ended";
inline constexpr char kProgramCrashed[] = "program-crashed";

// openvpn cannot load what her line names: [option, file (empty for a block of her text),
// line (1-based, 0 when not known), openvpn's own line without its time fields (English, for
// the log)]; sent just before the fatalError that ends the attempt. A client that does not know
// it words the fatalError as before.
inline constexpr char kFileNotLoaded[] = "file-not-loaded";
// The cause of her key container told next (the fatalError "TOKEN_REASON key-file-..." of her
// agent) is of the file [file] her line [line] names by [option]; a client that does not know
// it ignores it.
inline constexpr char kContainerFile[] = "container-file";

// The connection's log cannot be opened where it was named (not a folder of the user's own, a
// folder that does not exist): [log path, errno name such as "EPERM"]; the start ends.
inline constexpr char kLogRefused[] = "log-refused";
// A notice, with no fatalError after it: the file system refuses the connection's log (a full
// disk, a quota, a read-only or failing disk); the connection goes on without it, or with the
// lines the disk still takes: [log path, errno name such as "ENOSPC"].
inline constexpr char kLogNotWritten[] = "log-not-written";

// The service did not read the user's file [path] for her now: her files were read [count]
// times in the last minute (the service's read quota); the start ends.
inline constexpr char kReadQuota[] = "read-quota";

// A token's PIN came for [the token] while no open question asks for that token (an answer
// to a question already closed, or naming another token); the attempt ends, nothing is sent.
inline constexpr char kPinUnasked[] = "pin-unasked";
// A key's password came while openvpn asks for none (an earlier client's answer to a token's
// question, a second answer to one question); the attempt ends, nothing is sent.
inline constexpr char kPasswordUnasked[] = "password-unasked";
// A login for the server (a static or dynamic challenge's answer) came while openvpn asks for
// none: []; the attempt ends, nothing is sent.
inline constexpr char kAuthUnasked[] = "auth-unasked";
// Credentials for the proxy came while openvpn asks for none: []; likewise.
inline constexpr char kProxyUnasked[] = "proxy-unasked";
// A user name, password or response is longer than the [bytes] openvpn takes in one word of its
// management interface (it would cut it, or leave the question open for ever); the attempt
// ends, nothing is sent.
inline constexpr char kAnswerTooLong[] = "answer-too-long";
// Her key container's password is longer than the [bytes] her agent reads of it; the attempt
// ends, nothing is sent.
inline constexpr char kContainerPasswordTooLong[] = "container-password-too-long";
// A notice, sent just before the second factor's question (need2fa) or the key password's
// (needPassword) it bounds: the most bytes of UTF-8 [bytes] the answer may take at its reader,
// less for a dynamic challenge's response, which goes in one word of openvpn's with its framing
// and state. A client that does not know it ignores it and holds the answer to one word of
// openvpn's.
inline constexpr char kAnswerBytes[] = "answer-bytes";
// What her agent's relay tells in openvpn's place where her key password decrypted a part of her
// container into what it cannot read: a wrong password does that now and then, a damaged
// container under the right one too. She is asked again, told both.
inline constexpr char kKeyPasswordOrDamaged[] = "Verification Failed: 'Private Key' ['wrong-or-damaged']";
// openvpn did not take an answer, and its question stays open: [its reply], with nothing of the
// answer in it; the attempt ends.
inline constexpr char kAnswerNotTaken[] = "answer-not-taken";
// An empty user name or text, which openvpn would take without a word and go on waiting: [];
// the attempt ends, nothing is sent.
inline constexpr char kAnswerEmpty[] = "answer-empty";

// A notice: openvpn waits between attempts before it tries again, and the service releases it
// after [seconds]; the client's Reconnect (reset) ends the wait at once.
inline constexpr char kHoldWait[] = "hold-wait";

// The service gives one user at most [count] connection ids, one per configuration she keeps:
// sent with id -1 by the create that is refused, once until she holds fewer.
inline constexpr char kTooManyIds[] = "too-many-ids";
// At most [count] connections of one user run at a time: the start of this one is refused.
inline constexpr char kTooManyConnections[] = "too-many-connections";
// At most [count] starts of one user wait for their preparation (self-test and configuration
// check) at a time: this one is refused.
inline constexpr char kTooManyStarting[] = "too-many-starting";
// The names of the files of one user's starts waiting for their preparation would pass [KiB]
// together: this one is refused.
inline constexpr char kStartingNamesTooLong[] = "starting-names-too-long";
// The call named a connection this user does not hold (the service forgot it, or never gave
// it): []; told once for each such id.
inline constexpr char kUnknownConnection[] = "unknown-connection";

// A notice: openvpn refused a setting the server pushed, and goes on without it: [the option
// it names (empty when none), openvpn's words (English, a detail)]. Told once a run.
inline constexpr char kPushedRefused[] = "pushed-refused";
// openvpn restarted twice on a setting the server pushes and it cannot apply (a dns server
// with no address it takes): the attempt ends, [option, openvpn's words].
inline constexpr char kPushedRefusedEnd[] = "pushed-refused-end";

// A kind that is told as it comes, while the connection goes on.
inline bool isNotice(const QString& kind)
{
    return kind == QLatin1String(kLogNotWritten) || kind == QLatin1String(kHoldWait) ||
           kind == QLatin1String(kPushedRefused);
}

struct Report {
    QString kind; // empty: nothing of the service's own to tell
    QStringList args;
    // The refused line of the configuration's whole text (1-based), 0 for the file as a whole.
    // Given by configurationRefusals and checkConfigurationText; sent at Connect as kRefusalLine.
    int line = 0;
};

} // namespace reports
