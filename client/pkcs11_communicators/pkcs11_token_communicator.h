#pragma once
// The client's one door to a hardware token: one PKCS#11 module, one session on one slot and
// the user's PIN. Failures answer false (or -1, or null) and leave an English text in
// lastError(), translated by the callers in the context "TokenTranslations".
#include <p11-kit/pkcs11.h>

#include <QByteArray>
#include <QString>

#include <openssl/evp.h>

#include <string>
#include <vector>

// The token vendor's DSTU 4145 mechanisms: key-pair generation and the signature of a hash.
inline constexpr CK_MECHANISM_TYPE kDstuKeyPairGenMechanism = 0x80420042;
inline constexpr CK_MECHANISM_TYPE kDstuSignMechanism = 0x80420031;
// CKA_KEY_TYPE of the pairs that mechanism makes: a vendor-defined type of the same vendor range.
inline constexpr CK_KEY_TYPE kDstuKeyType = 0x80420001;

// CK_SLOT_ID is as wide as CK_ULONG (64 bits here); "the first slot with a token" is all bits
// set at that width, never a 32-bit -1 taken as a real slot number.
inline constexpr CK_SLOT_ID kFirstTokenSlot = ~CK_SLOT_ID(0);
// Slot numbers that arrive as signed or 32-bit values: -1 and 0xFFFFFFFF mean kFirstTokenSlot.
CK_SLOT_ID tokenSlotFromSigned(long long value);

// One token as listTokens reports it; text fields blank-padded as PKCS#11 delivers them.
struct TokenSlotInfo {
    char slotDescription[64];
    char serialNumber[16];
    char model[16];
    char label[32];   // the token's label (the slot description names the reader)
    CK_SLOT_ID slotId;
    CK_FLAGS flags;   // the token's own (CK_TOKEN_INFO), read when it was listed
};

// What a PIN prompt should say of the token's remaining tries, from its flags: the PIN is
// locked, the next wrong one locks it, or wrong ones were entered (few tries are left). An
// English text for the context "TokenTranslations", or null when the token tells nothing.
const char* pinTriesNotice(CK_FLAGS tokenFlags);

class Pkcs11TokenCommunicator final {
public:
    explicit Pkcs11TokenCommunicator(const char* modulePath, const char* pin = nullptr);
    ~Pkcs11TokenCommunicator();
    Pkcs11TokenCommunicator(const Pkcs11TokenCommunicator&) = delete;
    Pkcs11TokenCommunicator& operator=(const Pkcs11TokenCommunicator&) = delete;

    // slot: a slot id, or kFirstTokenSlot for the first slot with a token present.
    bool open(CK_SLOT_ID slot);
    bool login();
    void setPin(const char* pin);
    // *records is allocated with malloc (the caller frees it); 0 and null when no token.
    bool listTokens(TokenSlotInfo** records, CK_ULONG* count);
    // Opens the first token and lists them all as they are now: the module is initialised anew
    // first, when no session of this process is open (a module may keep a token that was
    // removed as broken, and not see it back, until then); otherwise as the module has them.
    bool listTokensAfresh(TokenSlotInfo** records, CK_ULONG* count);
    // *value is allocated with malloc (the caller frees it).
    bool getCertificateValue(const char* id, unsigned char** value, CK_ULONG* length);
    // The value of the token's store object.
    bool readData(QByteArray& value);
    // The same, where a token without a store object (one its vendor did not prepare) answers
    // true with *present false and an empty value.
    bool readStore(QByteArray& value, bool* present);
    bool writeData(const QByteArray& value);
    // The key pair with that id, its certificates and its store entries; nothing else. A pair
    // that is not on the token is refused with nothing changed.
    bool deleteKeyContainer(const char* id);
    bool deleteAllContainers();
    std::string lastError() const;
    bool keyLabel(const QString& id, QByteArray& label);

    CK_RV findObject(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE* object, CK_ATTRIBUTE* templ, CK_ULONG count,
                     CK_ULONG skip);
    CK_RV findKeyContainerObjects(CK_SESSION_HANDLE session, std::vector<CK_OBJECT_HANDLE>& objects);
    bool findPrivateKey(const char* id, CK_OBJECT_HANDLE* object);
    bool deleteObject(const char* id, CK_OBJECT_CLASS objectClass);
    bool setObjectId(CK_OBJECT_HANDLE object, const unsigned char* id, CK_ULONG length);
    bool mechanismInfo(CK_MECHANISM_TYPE type, CK_MECHANISM_INFO* info);
    // Whether the opened slot's token lists the mechanism and can generate key pairs with it.
    bool canGenerateKeyPair(CK_MECHANISM_TYPE type);
    QString firstTokenManufacturer();
    // Signs with the process-wide token key (setTokenKeyId); the signature length or -1.
    long sign(CK_ULONG length, const unsigned char* data, unsigned char* out, CK_ULONG capacity,
              CK_MECHANISM_TYPE mechanism);

    // Key-pair generation (RSA and EC), in the DSTU_pkcs library. keepId names the pair being
    // renewed; nothing on the token is deleted here.
    bool generateKeyPair(EVP_PKEY** signingKey, EVP_PKEY** publicKeyOut, const QString& keepId, QString& newId,
                         const QString& label, int* keyType, int* curve, int* modulusBits);
    QString keyIdFromPublicKey(CK_OBJECT_HANDLE publicHandle, CK_OBJECT_HANDLE privateHandle, int keyType);

    // Token-bound OpenSSL keys.
    EVP_PKEY* publicKey(CK_OBJECT_HANDLE* publicHandle, CK_OBJECT_HANDLE* privateHandle, int* keyType);
    EVP_PKEY* tokenKey(EVP_PKEY* publicKey, const QString& keyId, const QString& pin);

    // Puts a DER certificate file beside the key pair with that id and into the store object
    // (made when the token has none), replacing that key's earlier certificate objects; objects
    // of other ids are never touched. On failure the token is as it was. In the
    // orvane_client_tokens library.
    bool insertCertificate(const QString& keyId, const QString& certificatePath);

    // Manufacturer id (blank padding removed) of the smart-card HSM whose EC parameters are
    // always sent as a named curve; empty: none.
    static void setNamedCurveManufacturer(const QString& manufacturer);

    const char* modulePath() const { return m_modulePath.c_str(); }
    void setModulePath(const char* path) { m_modulePath = path ? path : ""; }
    const char* pin() const { return m_hasPin ? m_pin.c_str() : nullptr; }
    CK_FUNCTION_LIST_PTR functionList() const { return m_functions; }
    CK_SESSION_HANDLE session() const { return m_session; }

private:
    void setError(const char* text);
    bool requireLoggedIn(const char* text);
    void closeSession();
    bool fillSlotList();
    // A session on that slot, whose token answers for its details.
    bool openSession(CK_SLOT_ID slot);
    // Two-step attribute read; refuses lengths a token cannot mean (unavailable, absurdly large).
    bool readAttribute(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type, std::vector<unsigned char>& value);
    bool findByIdHex(const char* idHex, CK_OBJECT_CLASS objectClass, CK_OBJECT_HANDLE* object);
    bool findByIdBytes(const std::vector<unsigned char>& id, CK_OBJECT_CLASS objectClass, CK_OBJECT_HANDLE* object);
    bool findStoreObject(CK_OBJECT_HANDLE* object);
    // Every object of that class and id (none is no failure).
    bool findAllByIdBytes(const std::vector<unsigned char>& id, CK_OBJECT_CLASS objectClass,
                          std::vector<CK_OBJECT_HANDLE>& objects);
    // Rewrites the store object without the entries of the given key id; no store is no change.
    bool removeStoreEntries(const std::vector<unsigned char>& id);
    EVP_PKEY* tokenPublicKeyForId(const std::vector<unsigned char>& id);

    std::string m_modulePath;
    char m_error[128] = {};
    std::string m_pin;
    bool m_hasPin = false;
    CK_FUNCTION_LIST_PTR m_functions = nullptr;
    CK_SESSION_HANDLE m_session = CK_INVALID_HANDLE;
    CK_SLOT_ID m_slot = 0;
    std::vector<CK_SLOT_ID> m_slots;
    bool m_opened = false;
    bool m_loggedIn = false;
};

// Process-wide state of the token-bound keys (one token-bound signature at a time).
void setTokenKeyId(const QString& keyId);
void setTokenSlot(CK_SLOT_ID slot);
