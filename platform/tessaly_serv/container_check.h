#pragma once
// Opening a PKCS#12 container as the openssl tool opens it, and telling why one does not open:
// an encryption this OpenSSL does not have, a key of a kind it does not have, a damaged
// container, or a wrong password. Only the
// last is a matter of the password: the user is asked again for that one alone.
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <optional>

typedef struct evp_pkey_st EVP_PKEY;
typedef struct x509_st X509;
struct stack_st_X509;
typedef struct asn1_object_st ASN1_OBJECT;

namespace tserv {

// For std::unique_ptr of an OpenSSL object, freed by its own function.
template <typename T, void (*Free)(T*)>
struct Freer {
    void operator()(T* p) const { Free(p); }
};

// OpenSSL's legacy provider beside its default one (RC2, RC4, DES and the PKCS#12 key
// derivation older exports use), and our engine at `enginePath` when it is given and is there
// (GOST 28147-89 and DSTU 4145 keys): what `openssl pkcs12 -legacy -engine orvane_engine`
// reads, in the process' default context: the providers once, the engine the first time it is
// given and loads. False when the legacy provider could not be loaded.
bool loadContainerAlgorithms(const char* enginePath = nullptr);

// An algorithm by the short name OpenSSL tells it by, or its dotted number when OpenSSL has none.
QString nameOf(const ASN1_OBJECT* obj);

// A key's kind as OpenSSL names it (an engine's key by its type's name).
QString kindName(const EVP_PKEY* key);
// The kind of `key` when it is one openvpn 2.6.14 does not use through its external key, the one
// way a key reaches it here, though it is a kind OpenSSL signs with ("ED448": openvpn sends no
// certificate of an Ed448 key in its handshake; "RSASSA-PSS": its xkey provider does not load
// one); empty otherwise. One table for every path a key reaches openvpn by: a container's key, a
// token's key by its pkcs11-id.
QString kindOpenvpnLeaves(const EVP_PKEY* key);
// Whether `key` is of a kind that table knows: one openvpn uses, or one it leaves (told so).
bool openvpnSignsWith(const EVP_PKEY* key);
// The kind of the key of `certificate` openvpn cannot use, by the same table: one it sends no
// certificate of or does not load, one of a kind it has no method for, or one OpenSSL cannot
// decode (DSTU 4145, GOST: openvpn cannot load the certificate), named by its algorithm; empty
// for RSA, EC and Ed25519. Ask certificateKeyDamaged first.
QString kindOpenvpnLeaves(const X509* certificate);
// Whether the key of `certificate` is of a kind a key method here reads but does not decode (an
// EC point off its curve): damaged, not of a kind openvpn lacks.
bool certificateKeyDamaged(const X509* certificate);

struct ContainerVerdict {
    enum class Kind {
        Opened,
        WrongPassword,
        // A part decrypted under the password with good padding into bytes that begin as
        // nothing it holds: a wrong password does that now and then, a damaged part under the
        // right one too. She may try again.
        WrongOrDamaged,
        Unsupported, // `algorithm` names it
        KeyKind,     // a key of a kind no key method here reads; `algorithm` names it
        Damaged,     // parses, but its MAC or a part of it does not check out
        NotPkcs12,   // does not parse
        Empty,       // no bytes at all
        Cut,         // ends before its DER says it does: `args` the bytes there are
        Iterations,  // derivations beyond kContainerIterationsMost: `args` the count asked for
        Scrypt,      // a scrypt derivation beyond kScryptMemoryMost or kScryptWorkMost: `args` N, r, p
    } kind = Kind::NotPkcs12;
    QString algorithm;
    QStringList args;
    bool mac = false; // the container has a MAC
};

// The container `der` opened with `password`: its key, certificate and chain (the caller's to
// free) when it opens, the cause when not. Every derivation it will run (those PKCS12_parse
// runs: every encrypted safe and the first key bag, in any safe, for each form of the password)
// is counted against kContainerIterationsMost before it runs; each runs once. Any password is
// derived in both its forms (UTF-8 and OpenSSL 1.0.x's), an ASCII one's second a copy, a later
// form only while it stays within the bound, so that a wrong one costs the same whatever its
// characters; one that none of the forms run opens is wrong. It is told wrong unless a part
// proves it right (good padding and the part's first element: a key's version, a safe's first
// bag); then what does not open is damaged. A `trial` (openvpn's first try, without a
// password) only tells whether it opens: what would show a container damaged rather than the
// password wrong is not derived.
ContainerVerdict openContainer(QByteArrayView der, const char* password, EVP_PKEY** key, X509** cert,
                               stack_st_X509** chain, bool trial = false);

// What `der` is whatever the password, told before any derivation, as openContainer tells it
// for every password: no container at all (Empty, Cut, NotPkcs12), derivations beyond the
// bounds (Iterations, Scrypt), encryption parameters that do not parse (Damaged); where her
// certificate lies unencrypted (its bag's localKeyID that of a key bag), a key of a kind
// openvpn cannot use (KeyKind, by kindOpenvpnLeaves) or a damaged one (Damaged); and one with
// nothing encrypted that does
// not open (Damaged, or KeyKind for a key no method here reads). Nothing when only a password shows more;
// what depends on the algorithms loaded is left to openContainer. Cheap: it parses, nothing
// more.
std::optional<ContainerVerdict> verdictWithoutPassword(QByteArrayView der);

// The container an inline <pkcs12> block's body holds, as the VPN program takes it out for her
// agent: base64, what is no base64 passed over. The one decoding for it and for the check.
QByteArray containerOfBlock(QByteArrayView body);

// The password derivations openContainer has run in this process (a MAC checked, a part
// decrypted), for what an open costs to be measured.
long long containerDerivationsRun();

// The most iterations the password derivations of one open may take here, its MAC's and its
// parts' (PBKDF2 under PBES2, the PKCS#12 and PKCS#5 v1 schemes) together, each as often as it
// runs (once a form of the password that is tried). Exporters write a few thousand (the openssl
// tool 2 048, Windows 2 000, Java's keytool 10 000), Bouncy Castle 600 000 (and reads up to
// 5 000 000); an open within this bound ends within seconds.
inline constexpr long long kContainerIterationsMost = 10'000'000;

// The most one container's scrypt derivations may take here: the memory OpenSSL's scrypt gives
// one by default (it refuses more, whatever the password), and N r p together 16 times the
// work of what `openssl pkcs8 -scrypt` writes (N 16384, r 8, p 1), a fraction of a second here.
inline constexpr unsigned long long kScryptMemoryMost = 32ull * 1024 * 1024;
inline constexpr unsigned long long kScryptWorkMost = 16ull * 16384 * 8;

// The iterations `der` asks for beyond kContainerIterationsMost, in decimal, each derivation
// PKCS12_parse runs once: its largest count when that alone is beyond, else their sum. Read before any
// derivation; nothing when they are within the bound or the container does not parse
// (openContainer tells that).
std::optional<QString> iterationsBeyondBound(QByteArrayView der);

} // namespace tserv
