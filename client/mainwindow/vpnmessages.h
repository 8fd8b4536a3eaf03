#pragma once
// What the service and the VPN program report, in the user's language. The service's own
// failures come as a kind and its parameters; openvpn 2.6's known error lines become
// translated messages; any other line is shown as it is, marked as the VPN program's.
#include "ovpnoptions.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

// What one connection attempt showed before openvpn started it again: its log lines and the
// answers its prompts got. openvpn's reason alone says too little: "tls-error" ends an attempt
// the server never answered as well as one whose certificate the server refused, and a name
// that does not resolve reads "Could not determine IPv4/IPv6 protocol".
struct AttemptTrace {
    enum class Refused { None, KeyPassword, TokenPin, SecondFactor };
    // What this client found of the server's certificate (openvpn's VERIFY lines).
    // RevocationList: her own list (crl-verify) failed the check of the server's certificate.
    enum class ServerCertificate { Unseen, Verified, Expired, UnknownIssuer, Refused, RevocationList };
    Refused refused = Refused::None;
    bool pinAsked = false;                // the secret openvpn asks for is a token's PIN
    bool userAsked = false;               // a prompt of this attempt waited for the user
    double answeredAt = -1;               // when the user's last answer went (seconds since 1970)
    bool linkOpened = false;              // openvpn began sending to the server
    bool serverAnswered = false;          // the server's first TLS packet came
    qint64 handshakeStartedAt = -1;       // ... at this time of openvpn's
    int handshakeWindow = 60;             // openvpn's hand-window, as its TLS error names it
    ServerCertificate serverCertificate = ServerCertificate::Unseen;
    QString revocationListError;          // OpenSSL's words for her list, when it failed
    bool ownCertificateExpired = false;   // openvpn warned that this client's certificate expired
    QDate ownCertificateExpiry;           // its last day, when the window could read it
    bool challengeAsked = false;          // the server's refusal carried a CRV1 challenge
    bool peerInitiated = false;           // the TLS handshake completed
    bool connectionRefused = false;       // a TCP connect, or a UDP server's port, refused
    bool connectTimedOut = false;         // a TCP connect got no answer
    bool networkUnreachable = false;
    QString unresolvedName;               // "host:port" of a name openvpn could not resolve
    bool nameUnknown = false;             // ... because the name service does not know it

    // Takes one of openvpn's management lines; only its log lines (">LOG:time,flags,text")
    // tell anything, and only those openvpn_evidence.h names.
    void note(const QString& managementLine);
    bool operator==(const AttemptTrace&) const = default;
};

// What the row shows when openvpn starts an attempt again. A refusal that another try cannot
// mend (a certificate out of date or not trusted) is final: the attempt is ended and `text` is
// its end-of-attempt message instead.
struct AttemptEnd {
    QString text;
    bool final = false;
    QString cause; // the reason alone, without "retrying: " (the text itself when final)
};

class VpnMessages {
    Q_DECLARE_TR_FUNCTIONS(VpnMessages)
public:
    static QString worded(const QString& line);
    // What openvpn says of a block the service put inline for her (a file it names as
    // "[[INLINE]]"), told of the line of `options` (her configuration's) that named the file;
    // empty when the text is no such message or no line of hers fits.
    static QString ofHerLine(const QString& line, const QList<ovpn::Option>& options);
    // An openvpn line that ends the attempt and names one of her options (by "--name", or its
    // tunnel MTU): told of her last line of it, openvpn's words the detail; empty otherwise.
    static QString ofHerOption(const QString& line, const QList<ovpn::Option>& options);
    // openvpn's refusal of the configuration before it connects (no device, no server, an
    // option it does not take), in words; empty for any other text.
    static QString optionsRefusal(const QString& line);
    // The VPN program's reason why a key on a token cannot be used, worded; empty when the text
    // carries none.
    static QString tokenReason(const QString& text);
    // The service closed her link before serving it: her account not in `group` (the group of
    // its socket) as the user database lists it, or, a member, for another cause.
    static QString serviceRefused(const QString& group, bool member);
    // The label of the token a "pkcs11-id" names when the VPN program found no such token of
    // the user's; empty otherwise.
    static QString absentToken(const QString& text);
    // A failure of the service's own by kind (service_reports.h); empty for a kind this client
    // does not know, whose fatalError text is then shown as it is.
    static QString reported(const QString& kind, const QStringList& args);
    // The same, naming `line` of the user's file where the refusal lies (none for 0).
    static QString reportedOnLine(const QString& kind, const QStringList& args, int line);
    // reports::kRefusedFileContent in words: [option, file, cause, ...].
    static QString fileContent(const QStringList& args);
    // `text` (a refusal, or the name of a refused option) followed by its line, when it has one.
    static QString onLine(const QString& text, int line);
    // A cause of her key container `reason` (worded), naming the file and line the service
    // names with reports::kContainerFile: [option, file, line]; `reason` as it is without them.
    static QString ofContainerFile(const QString& reason, const QStringList& args);
    // openvpn could not take the certificate out of the key container: a container that still
    // holds only a request says so.
    static bool unusableCertificate(const QString& line);
    // openvpn gave up on the private key: a refused password or PIN, or a token not inserted.
    static bool keyRefused(const QString& line);
    // openvpn's state line "time,RECONNECTING,reason,...": what the row shows while openvpn
    // tries again, with the reason in words, told more closely by what the attempt showed, or
    // the final refusal that ends the attempt. openvpn's own words never reach the row.
    static AttemptEnd restarted(const QString& stateLine, const AttemptTrace& trace = {});
    // What the row tells while the attempt still runs, as soon as its lines show it (an expired
    // own certificate, a UDP server's port that refuses); empty while nothing is known.
    static QString meanwhile(const AttemptTrace& trace);
    // `text` (an end by her revocation list) named by her last crl-verify line of `options`.
    static QString ofHerList(const QString& text, const QList<ovpn::Option>& options);
    // The row's text while openvpn waits before its next try, which comes at `at`.
    static QString nextTry(const QString& rowText, const QDateTime& at);
};
