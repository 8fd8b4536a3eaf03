/*
 * Drives one PKCS#11 module for one user of a token: picks a slot, opens a read-write session,
 * logs in, then finds, reads, writes and deletes objects and signs. The expected order is open,
 * login, then the object calls; m_opened and m_loggedIn record how far it got, and methods check
 * them before touching the session. Lookups go through a few shared search helpers that turn an id
 * or a label into object handles. Failures are reported by return value, mostly with a text kept
 * for lastError. The module and its login are shared by the whole process, so a counter of open
 * sessions decides when the module may be restarted.
 */
#include "pkcs11_token_communicator.h"

#include "pkcs11_hex.h"
#include "pkcs11_module.h"
#include "token_key_state.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

using orvane::pkcs11::acquireModule;
using orvane::pkcs11::ModuleStatus;

namespace {
// Store object: the private data object labelled "ascm" with an empty application.
constexpr char kStoreLabel[] = "ascm";
// The array is 5 bytes with its terminator; PKCS#11 compares attribute values by exact length, so
// the 4 leaves the terminator out of both searches and newly created objects.
constexpr CK_ULONG kStoreLabelLength = 4;
constexpr char kContainerLabel[] = "key_container";
constexpr char kContainerApplication[] = "ccx509";
// No attribute the client reads comes near this; a larger length is a broken module.
constexpr CK_ULONG kMaxAttributeLength = 64UL * 1024 * 1024;

// Stores the pointer, not a copy: the value has to outlive the call that uses the template, which
// is why the callers keep their classes and flags in named locals.
CK_ATTRIBUTE attr(CK_ATTRIBUTE_TYPE type, void* value, CK_ULONG length) { return CK_ATTRIBUTE{type, value, length}; }

// A refused login in the user's terms: a locked PIN must not read as a mistyped one, since
// typing it again cannot help.
const char* loginFailure(CK_RV rv)
{
    switch (rv) {
    case CKR_PIN_INCORRECT:
    case CKR_PIN_LEN_RANGE: return QT_TRANSLATE_NOOP("TokenTranslations", "Error login into token with wrong PIN");
    case CKR_PIN_LOCKED:
        return QT_TRANSLATE_NOOP("TokenTranslations",
                                 "The token's PIN is locked: it was entered wrongly too many times");
    case CKR_PIN_EXPIRED:
        return QT_TRANSLATE_NOOP("TokenTranslations", "The token's PIN has expired; change it first");
    case CKR_DEVICE_REMOVED:
    case CKR_TOKEN_NOT_PRESENT:
    // A session that vanished under the client is reported as a removed token, since that is what
    // the user can act on.
    case CKR_SESSION_HANDLE_INVALID:
    case CKR_SESSION_CLOSED: return QT_TRANSLATE_NOOP("TokenTranslations", "The token was removed");
    default: return QT_TRANSLATE_NOOP("TokenTranslations", "The token refused the login");
    }
}
// Sessions this process holds through communicators: a module is initialised anew only when
// none is open, since that ends them all.
std::atomic<int>& openSessions()
{
    // Raised in openSession and lowered in closeSession, once each per valid m_session;
    // listTokensAfresh reads it. The two sides must stay paired, or a restart would either cut off
    // live sessions or never happen.
    static std::atomic<int> count{0};
    return count;
}
} // namespace

CK_SLOT_ID tokenSlotFromSigned(long long value)
{
    // Both spellings of minus one mean "first token": -1 itself, and 4294967295, which is a 32-bit
    // -1 widened without its sign. Other numbers pass through, so 3 gives slot 3.
    if (value == -1 || value == 0xFFFFFFFFLL)
        return kFirstTokenSlot;
    return static_cast<CK_SLOT_ID>(value);
}

Pkcs11TokenCommunicator::Pkcs11TokenCommunicator(const char* modulePath, const char* pin)
    : m_modulePath(modulePath ? modulePath : "")
{
    setPin(pin);
}

Pkcs11TokenCommunicator::~Pkcs11TokenCommunicator()
{
    // No C_Logout and no C_Finalize: both act on every user of the module in the process.
    // Closing the session ends this object's login once no other session is open.
    closeSession();
    // The string's own destructor frees its buffer without clearing it, so the PIN is wiped while
    // the bytes can still be reached.
    OPENSSL_cleanse(m_pin.data(), m_pin.size());
}

// QT_TRANSLATE_NOOP only marks a literal for extraction, so the text kept here is the untranslated
// source string. Longer texts are cut to fit the buffer, and the last byte is set by hand because
// strncpy writes no terminator when it fills the space.
void Pkcs11TokenCommunicator::setError(const char* text)
{
    std::strncpy(m_error, text, sizeof(m_error) - 1);
    m_error[sizeof(m_error) - 1] = '\0';
}

// Successful calls do not clear the text, and open may record one for a slot it passed over before
// succeeding on the next. Read it only after a call that returned false.
std::string Pkcs11TokenCommunicator::lastError() const { return m_error; }

bool Pkcs11TokenCommunicator::requireLoggedIn(const char* text)
{
    if (m_loggedIn)
        return true;
    setError(text);
    return false;
}

// The old PIN is wiped before the assignment, since a shorter PIN would leave the old tail in the
// buffer and a longer one could free the buffer uncleared. The argument therefore must not point
// into m_pin. A null pointer and an empty string are kept apart by m_hasPin, because login passes
// them to the module differently.
void Pkcs11TokenCommunicator::setPin(const char* pin)
{
    OPENSSL_cleanse(m_pin.data(), m_pin.size());
    m_pin.assign(pin ? pin : "");
    m_hasPin = pin != nullptr;
}

// Puts the object back to its unopened state whatever the module answers, so a failed close leaves
// a text but no half-open state. A second call finds CK_INVALID_HANDLE and changes neither the
// module nor the counter.
void Pkcs11TokenCommunicator::closeSession()
{
    if (m_functions && m_session != CK_INVALID_HANDLE && orvane::pkcs11::moduleLoaded(m_functions)
        && m_functions->C_CloseSession(m_session) != CKR_OK)
        setError(QT_TRANSLATE_NOOP("TokenTranslations", "Error closing session"));
    // The count drops even when the module was not asked or refused, since this object gives up
    // the handle either way.
    if (m_session != CK_INVALID_HANDLE)
        --openSessions();
    m_session = CK_INVALID_HANDLE;
    m_opened = false;
    m_loggedIn = false;
}

// Asks twice, as PKCS#11 lists are read: once for the count, once for the ids. CK_FALSE also
// returns slots without a token, so users of m_slots have to test CKF_TOKEN_PRESENT themselves.
// m_slots is replaced only on success.
bool Pkcs11TokenCommunicator::fillSlotList()
{
    CK_ULONG count = 0;
    if (m_functions->C_GetSlotList(CK_FALSE, nullptr, &count) != CKR_OK) {
        setError(QT_TRANSLATE_NOOP("TokenTranslations", "Error getting slot list"));
        return false;
    }
    std::vector<CK_SLOT_ID> slotIds(count);
    // With no slots the second call is skipped: the vector's data pointer may then be null, which
    // the module would take as another request for the count.
    if (count && m_functions->C_GetSlotList(CK_FALSE, slotIds.data(), &count) != CKR_OK) {
        setError(QT_TRANSLATE_NOOP("TokenTranslations", "Error getting slot list"));
        return false;
    }
    // The second call may report fewer slots than the first, for instance after a reader was
    // unplugged; the unfilled zeros at the end would otherwise pass for slot ids.
    slotIds.resize(count);
    m_slots = std::move(slotIds);
    return true;
}

bool Pkcs11TokenCommunicator::open(CK_SLOT_ID slot)
{
    // A repeated open (the token-bound keys do so before every operation) replaces the
    // earlier session instead of leaking it.
    closeSession();
    // From here m_functions is set for every later step; a module that did not load or initialise
    // ends the attempt before any call goes through it.
    switch (acquireModule(m_modulePath, &m_functions)) {
    case ModuleStatus::Ok:
        break;
    case ModuleStatus::LoadFailed:
        setError(QT_TRANSLATE_NOOP("TokenTranslations", "Failed to load pkcs11 module"));
        return false;
    case ModuleStatus::InitFailed:
        setError(QT_TRANSLATE_NOOP("TokenTranslations", "Failed to initialize pkcs11 lib"));
        return false;
    }
    if (!fillSlotList())
        return false;
    if (m_slots.empty()) {
        setError(QT_TRANSLATE_NOOP("TokenTranslations", "No available slots"));
        return false;
    }
    // A slot named by the caller is tried directly, with no fallback to another one: the caller
    // wants that token, not just some token. The slot list was still needed, because listTokens
    // works from it.
    if (slot != kFirstTokenSlot)
        return openSession(slot);
    // The first slot whose token answers: a token that went away (or fails otherwise) under a
    // running client is passed over, not taken for the end of the list.
    bool present = false;
    for (CK_SLOT_ID candidate : m_slots) {
        CK_SLOT_INFO info{};
        if (m_functions->C_GetSlotInfo(candidate, &info) != CKR_OK) {
            setError(QT_TRANSLATE_NOOP("TokenTranslations", "Error getting slot information"));
            continue;
        }
        if (!(info.flags & CKF_TOKEN_PRESENT))
            continue;
        present = true;
        if (openSession(candidate))
            return true;
    }
    // When a token was present but could not be opened, the more precise text from openSession is
    // left in place.
    if (!present)
        setError(QT_TRANSLATE_NOOP("TokenTranslations", "No slot with a token was found"));
    return false;
}

// Needs m_functions set and no session held, which open ensures by calling closeSession and
// acquireModule first. On success m_opened promises the other methods a usable m_functions,
// m_session and m_slot; on failure the object is back in its closed state.
bool Pkcs11TokenCommunicator::openSession(CK_SLOT_ID slot)
{
    if (m_functions->C_OpenSession(slot, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &m_session)
        != CKR_OK) {
        // The handle is reset in case the failed call wrote to it: closeSession would otherwise
        // take it for a real session and lower a counter that was never raised.
        m_session = CK_INVALID_HANDLE;
        setError(QT_TRANSLATE_NOOP("TokenTranslations", "Could not open session for read-write operations"));
        return false;
    }
    // Counted before the next check, because the failure path below goes through closeSession,
    // which counts down.
    ++openSessions();
    CK_TOKEN_INFO tokenInfo{};
    // The returned details are not used; the call proves that the token answers, so that open can
    // move on to the next slot if it does not.
    if (m_functions->C_GetTokenInfo(slot, &tokenInfo) != CKR_OK) {
        closeSession();
        // Set after closeSession, which may write a text of its own and would hide the real cause.
        setError(QT_TRANSLATE_NOOP("TokenTranslations", "Error getting token information"));
        return false;
    }
    m_slot = slot;
    m_opened = true;
    return true;
}

// Needs an open session and does nothing when this object is already logged in. Without a PIN the
// module gets a null pointer and length 0, which in PKCS#11 asks for entry on the token's own
// keypad or dialog; an empty PIN instead gives a real pointer with length 0.
bool Pkcs11TokenCommunicator::login()
{
    if (!m_opened)
        return false;
    if (m_loggedIn)
        return true;
    const CK_RV rv = m_functions->C_Login(m_session, CKU_USER,
                                          reinterpret_cast<CK_UTF8CHAR*>(m_hasPin ? m_pin.data() : nullptr),
                                          m_hasPin ? m_pin.size() : 0);
    // PKCS#11 login state belongs to the application and token, not to one session, so another
    // communicator may have logged in already. That counts as success here, as this session shares
    // the login.
    if (rv != CKR_OK && rv != CKR_USER_ALREADY_LOGGED_IN) {
        setError(loginFailure(rv));
        return false;
    }
    m_loggedIn = true;
    return true;
}

// Tests the gravest state first, since a token may set several of these flags together: with both
// CKF_USER_PIN_COUNT_LOW and CKF_USER_PIN_FINAL_TRY set, the user gets the last-try text. Null
// means there is nothing to warn about.
const char* pinTriesNotice(CK_FLAGS tokenFlags)
{
    if (tokenFlags & CKF_USER_PIN_LOCKED)
        return QT_TRANSLATE_NOOP("TokenTranslations", "The token's PIN is locked: it was entered wrongly too many times");
    if (tokenFlags & CKF_USER_PIN_FINAL_TRY)
        return QT_TRANSLATE_NOOP("TokenTranslations",
                                 "This is the last try: one more wrong PIN locks the token.");
    if (tokenFlags & CKF_USER_PIN_COUNT_LOW)
        return QT_TRANSLATE_NOOP("TokenTranslations",
                                 "A wrong PIN was entered on this token: few tries are left before it locks.");
    return nullptr;
}

// Lists tokens after restarting the module where that is possible. This object's own session is
// closed first, as it would otherwise keep the counter above 0; if another communicator still
// holds one, the restart is skipped and the listing goes on with the running module. It leaves a
// new session open on the first usable token, not logged in, even if a different slot was open
// before.
bool Pkcs11TokenCommunicator::listTokensAfresh(TokenSlotInfo** records, CK_ULONG* count)
{
    closeSession();
    CK_FUNCTION_LIST_PTR loaded = nullptr;
    if (openSessions().load() == 0 && acquireModule(m_modulePath, &loaded) == ModuleStatus::Ok)
        orvane::pkcs11::reinitializeModule(m_modulePath);
    if (!open(kFirstTokenSlot)) {
        *records = nullptr;
        *count = 0;
        return false;
    }
    return listTokens(records, count);
}

// Needs an open session and walks the slots recorded by the last fillSlotList. On success the
// caller owns the array and releases it with free. An empty listing is still a success, with null
// and 0.
bool Pkcs11TokenCommunicator::listTokens(TokenSlotInfo** records, CK_ULONG* count)
{
    *records = nullptr;
    *count = 0;
    if (!m_opened)
        return false;
    // A slot that does not answer (a token removed under the running client, one the module
    // does not recognise) is left out and the others are listed; its failure is the listing's
    // only when no token is left to list.
    std::vector<TokenSlotInfo> found;
    // Holds the most recent slot failure and reaches setError only if nothing was listed, so one
    // dead slot does not leave an error text beside a good list.
    const char* failure = nullptr;
    for (CK_SLOT_ID slot : m_slots) {
        CK_SLOT_INFO slotInfo{};
        if (m_functions->C_GetSlotInfo(slot, &slotInfo) != CKR_OK) {
            failure = QT_TRANSLATE_NOOP("TokenTranslations", "Error getting slot information");
            continue;
        }
        if (!(slotInfo.flags & CKF_TOKEN_PRESENT))
            continue;
        CK_TOKEN_INFO tokenInfo{};
        const CK_RV rv = m_functions->C_GetTokenInfo(slot, &tokenInfo);
        if (rv != CKR_OK) {
            failure = rv == CKR_TOKEN_NOT_RECOGNIZED
                          ? QT_TRANSLATE_NOOP("TokenTranslations", "Token not recognized")
                          : QT_TRANSLATE_NOOP("TokenTranslations", "Error getting token information");
            continue;
        }
        // A token that was never initialised holds no keys; modules such as SoftHSM always offer
        // one beside the real tokens, so it is left out rather than failing the whole listing.
        if (!(tokenInfo.flags & CKF_TOKEN_INITIALIZED))
            continue;
        TokenSlotInfo record{};
        // PKCS#11 pads these texts with blanks and adds no terminator, so they are copied by field
        // size; string functions would run past their end.
        std::memcpy(record.slotDescription, slotInfo.slotDescription, sizeof(record.slotDescription));
        std::memcpy(record.serialNumber, tokenInfo.serialNumber, sizeof(record.serialNumber));
        std::memcpy(record.model, tokenInfo.model, sizeof(record.model));
        std::memcpy(record.label, tokenInfo.label, sizeof(record.label));
        record.slotId = slot;
        record.flags = tokenInfo.flags;
        found.push_back(record);
    }
    if (found.empty()) {
        // No token and no failure, for example readers that are all empty: true is returned with
        // the null and 0 set at the start.
        if (failure == nullptr)
            return true;
        setError(failure);
        return false;
    }
    auto* out = static_cast<TokenSlotInfo*>(std::malloc(found.size() * sizeof(TokenSlotInfo)));
    if (!out)
        return false;
    // The records are copied as raw bytes into malloc memory, so TokenSlotInfo must stay trivially
    // copyable; a string or vector member would break this.
    std::memcpy(out, found.data(), found.size() * sizeof(TokenSlotInfo));
    *records = out;
    *count = found.size();
    return true;
}

CK_RV Pkcs11TokenCommunicator::findObject(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE* object, CK_ATTRIBUTE* templ,
                                          CK_ULONG count, CK_ULONG skip)
{
    // An empty template is refused because in PKCS#11 it matches every object, and the first one
    // found would be taken for the wanted one.
    if (!object || !templ || count == 0)
        return CKR_ARGUMENTS_BAD;
    *object = 0;
    if (!m_functions)
        return CKR_CRYPTOKI_NOT_INITIALIZED;
    CK_RV rv = m_functions->C_FindObjectsInit(session, templ, count);
    if (rv != CKR_OK) {
        setError(QT_TRANSLATE_NOOP("TokenTranslations", "Error during a call to the C_FindObjectsInit method"));
        return rv;
    }
    CK_OBJECT_HANDLE handle = 0;
    CK_ULONG found = 0;
    // Fetches one match per round and keeps the last, so skip is the number of matches to pass
    // over: skip 0 gives the first, skip 2 runs three rounds and gives the third. If only two
    // objects match, the third round finds none and *object stays 0. No match thus returns CKR_OK,
    // and callers have to test the handle.
    for (CK_ULONG i = 0; i <= skip; ++i) {
        rv = m_functions->C_FindObjects(session, &handle, 1, &found);
        if (rv != CKR_OK) {
            setError(QT_TRANSLATE_NOOP("TokenTranslations", "Could not find objects with specified attributes"));
            // A session allows one active search at a time, so it is ended on the error path too;
            // the next C_FindObjectsInit would fail otherwise.
            m_functions->C_FindObjectsFinal(session);
            return rv;
        }
        if (found == 0)
            break;
    }
    if (found == 1)
        *object = handle;
    m_functions->C_FindObjectsFinal(session);
    return CKR_OK;
}

CK_RV Pkcs11TokenCommunicator::findKeyContainerObjects(CK_SESSION_HANDLE session,
                                                       std::vector<CK_OBJECT_HANDLE>& objects)
{
    objects.clear();
    if (!m_functions)
        return CKR_CRYPTOKI_NOT_INITIALIZED;
    CK_OBJECT_CLASS dataClass = CKO_DATA;
    CK_ATTRIBUTE templ[] = {
        attr(CKA_CLASS, &dataClass, sizeof(dataClass)),
        attr(CKA_LABEL, const_cast<char*>(kContainerLabel), sizeof(kContainerLabel) - 1),
        attr(CKA_APPLICATION, const_cast<char*>(kContainerApplication), sizeof(kContainerApplication) - 1),
    };
    CK_RV rv = m_functions->C_FindObjectsInit(session, templ, 3);
    if (rv != CKR_OK)
        return rv;
    CK_OBJECT_HANDLE handles[10];
    CK_ULONG found = 0;
    rv = m_functions->C_FindObjects(session, handles, 10, &found);
    // The search is ended before its result is examined, which frees the session for the next one
    // either way. The error text is left to the caller.
    m_functions->C_FindObjectsFinal(session);
    if (rv == CKR_OK)
        objects.assign(handles, handles + std::min<CK_ULONG>(found, 10));
    return rv;
}

// Reads the length first with a null buffer, then the bytes. The value argument changes only on
// success, and an attribute of length 0 succeeds with an empty vector.
bool Pkcs11TokenCommunicator::readAttribute(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type,
                                            std::vector<unsigned char>& value)
{
    if (!m_opened)
        return false;
    CK_ATTRIBUTE query = attr(type, nullptr, 0);
    if (m_functions->C_GetAttributeValue(m_session, object, &query, 1) != CKR_OK
        || query.ulValueLen == CK_UNAVAILABLE_INFORMATION || query.ulValueLen > kMaxAttributeLength) {
        setError(QT_TRANSLATE_NOOP("TokenTranslations", "Cannot get object value"));
        return false;
    }
    std::vector<unsigned char> buffer(query.ulValueLen);
    query.pValue = buffer.data();
    // The second call may return fewer bytes than announced, and the buffer is then trimmed. A
    // length above the buffer is refused, since the resize below would pad the value with zeros
    // that never came from the token.
    if (query.ulValueLen
        && (m_functions->C_GetAttributeValue(m_session, object, &query, 1) != CKR_OK
            || query.ulValueLen > buffer.size())) {
        setError(QT_TRANSLATE_NOOP("TokenTranslations", "Cannot get object value"));
        return false;
    }
    buffer.resize(query.ulValueLen);
    value = std::move(buffer);
    return true;
}

// Finds the first object of the class with this id and, unlike findObject, treats no match as a
// failure with a text. The const_cast is needed only because CK_ATTRIBUTE has a non-const pointer;
// a search template is input.
bool Pkcs11TokenCommunicator::findByIdBytes(const std::vector<unsigned char>& id, CK_OBJECT_CLASS objectClass,
                                            CK_OBJECT_HANDLE* object)
{
    CK_ATTRIBUTE templ[] = {
        attr(CKA_CLASS, &objectClass, sizeof(objectClass)),
        attr(CKA_ID, const_cast<unsigned char*>(id.data()), id.size()),
    };
    if (findObject(m_session, object, templ, 2, 0) != CKR_OK)
        return false;
    if (*object == 0) {
        setError(QT_TRANSLATE_NOOP("TokenTranslations", "Object not found"));
        return false;
    }
    return true;
}

// Collects every match, and finding none is a success with an empty list: deleteKeyContainer
// relies on this, as a key pair may have no certificate.
bool Pkcs11TokenCommunicator::findAllByIdBytes(const std::vector<unsigned char>& id, CK_OBJECT_CLASS objectClass,
                                                std::vector<CK_OBJECT_HANDLE>& objects)
{
    objects.clear();
    CK_ATTRIBUTE templ[] = {
        attr(CKA_CLASS, &objectClass, sizeof(objectClass)),
        attr(CKA_ID, const_cast<unsigned char*>(id.data()), id.size()),
    };
    if (!m_functions || m_functions->C_FindObjectsInit(m_session, templ, 2) != CKR_OK) {
        setError(QT_TRANSLATE_NOOP("TokenTranslations", "Error during a call to the C_FindObjectsInit method"));
        return false;
    }
    CK_OBJECT_HANDLE handles[16];
    CK_ULONG found = 0;
    CK_RV rv = CKR_OK;
    // Reads batches until an empty one comes back: 20 matches arrive as 16, then 4, then 0. A
    // short batch does not end the loop.
    while ((rv = m_functions->C_FindObjects(m_session, handles, 16, &found)) == CKR_OK && found > 0)
        objects.insert(objects.end(), handles, handles + std::min<CK_ULONG>(found, 16));
    m_functions->C_FindObjectsFinal(m_session);
    if (rv != CKR_OK) {
        setError(QT_TRANSLATE_NOOP("TokenTranslations", "Could not find objects with specified attributes"));
        return false;
    }
    return true;
}

bool Pkcs11TokenCommunicator::findByIdHex(const char* idHex, CK_OBJECT_CLASS objectClass, CK_OBJECT_HANDLE* object)
{
    std::vector<unsigned char> id;
    if (!orvane::pkcs11::hexToBytes(idHex, id)) {
        setError(QT_TRANSLATE_NOOP("TokenTranslations", "Invalid object ID"));
        return false;
    }
    return findByIdBytes(id, objectClass, object);
}

bool Pkcs11TokenCommunicator::findPrivateKey(const char* id, CK_OBJECT_HANDLE* object)
{
    *object = 0;
    if (!m_opened || !id)
        return false;
    return findByIdHex(id, CKO_PRIVATE_KEY, object);
}

// Removes one object, the first of the class that carries the id. Store entries and the other
// objects of the same key stay; deleteKeyContainer handles those together.
bool Pkcs11TokenCommunicator::deleteObject(const char* id, CK_OBJECT_CLASS objectClass)
{
    if (!requireLoggedIn(QT_TRANSLATE_NOOP("TokenTranslations", "You must be logged in to delete objects")))
        return false;
    if (!id)
        return false;
    CK_OBJECT_HANDLE object = 0;
    if (!findByIdHex(id, objectClass, &object))
        return false;
    if (m_functions->C_DestroyObject(m_session, object) != CKR_OK) {
        setError(QT_TRANSLATE_NOOP("TokenTranslations", "Could not destroy specified object"));
        return false;
    }
    return true;
}

bool Pkcs11TokenCommunicator::deleteKeyContainer(const char* id)
{
    if (!id) {
        setError(QT_TRANSLATE_NOOP("TokenTranslations", "Invalid object identificator"));
        return false;
    }
    if (!requireLoggedIn(QT_TRANSLATE_NOOP("TokenTranslations", "You must be logged in to delete objects")))
        return false;
    std::vector<unsigned char> idBytes;
    if (!orvane::pkcs11::hexToBytes(id, idBytes)) {
        setError(QT_TRANSLATE_NOOP("TokenTranslations", "Invalid object ID"));
        return false;
    }
    // Only objects that carry exactly this id go; the pair must be there before anything does.
    CK_OBJECT_HANDLE publicKey = 0;
    CK_OBJECT_HANDLE privateKey = 0;
    std::vector<CK_OBJECT_HANDLE> certificates;
    // All lookups are done before the first change, so a missing key or a failed search leaves the
    // token as it was.
    if (!findByIdBytes(idBytes, CKO_PUBLIC_KEY, &publicKey) || !findByIdBytes(idBytes, CKO_PRIVATE_KEY, &privateKey)
        || !findAllByIdBytes(idBytes, CKO_CERTIFICATE, certificates))
        return false;
    // The store holds the records of every key on the token: only this key's entries leave it.
    if (!removeStoreEntries(idBytes))
        return false;
    // Certificates go first and the private key last: the loop stops at the first refusal, so the
    // private key, which cannot be recreated, is still on the token after a partial failure.
    certificates.push_back(publicKey);
    certificates.push_back(privateKey);
    for (CK_OBJECT_HANDLE object : certificates) {
        if (m_functions->C_DestroyObject(m_session, object) != CKR_OK) {
            setError(QT_TRANSLATE_NOOP("TokenTranslations", "Could not destroy specified object"));
            return false;
        }
    }
    return true;
}

bool Pkcs11TokenCommunicator::deleteAllContainers()
{
    if (!requireLoggedIn(QT_TRANSLATE_NOOP("TokenTranslations", "You must be logged in to delete objects")))
        return false;
    // The search matches only data objects with the container label and application, so key pairs,
    // certificates and the store object are not touched. Finding none is reported as a failure.
    std::vector<CK_OBJECT_HANDLE> objects;
    if (findKeyContainerObjects(m_session, objects) != CKR_OK) {
        setError(QT_TRANSLATE_NOOP("TokenTranslations", "Could not find objects with specified attributes"));
        return false;
    }
    if (objects.empty()) {
        setError(QT_TRANSLATE_NOOP("TokenTranslations", "Object not found"));
        return false;
    }
    for (CK_OBJECT_HANDLE object : objects) {
        if (m_functions->C_DestroyObject(m_session, object) != CKR_OK) {
            setError(QT_TRANSLATE_NOOP("TokenTranslations", "Could not destroy specified object"));
            return false;
        }
    }
    return true;
}

// Takes the first X.509 certificate with the given id. On success the caller owns the buffer and
// releases it with free; on every failure the outputs stay null and 0.
bool Pkcs11TokenCommunicator::getCertificateValue(const char* id, unsigned char** value, CK_ULONG* length)
{
    *value = nullptr;
    *length = 0;
    if (!requireLoggedIn(QT_TRANSLATE_NOOP("TokenTranslations", "You must be logged in to get object value")))
        return false;
    if (!id) {
        setError(QT_TRANSLATE_NOOP("TokenTranslations", "Object id is empty"));
        return false;
    }
    std::vector<unsigned char> idBytes;
    if (!orvane::pkcs11::hexToBytes(id, idBytes)) {
        setError(QT_TRANSLATE_NOOP("TokenTranslations", "Invalid object ID"));
        return false;
    }
    CK_OBJECT_CLASS certClass = CKO_CERTIFICATE;
    CK_CERTIFICATE_TYPE certType = CKC_X_509;
    CK_ATTRIBUTE templ[] = {
        attr(CKA_CLASS, &certClass, sizeof(certClass)),
        attr(CKA_CERTIFICATE_TYPE, &certType, sizeof(certType)),
        attr(CKA_ID, idBytes.data(), idBytes.size()),
    };
    CK_OBJECT_HANDLE object = 0;
    if (findObject(m_session, &object, templ, 3, 0) != CKR_OK)
        return false;
    if (object == 0) {
        setError(QT_TRANSLATE_NOOP("TokenTranslations", "Object not found"));
        return false;
    }
    std::vector<unsigned char> bytes;
    if (!readAttribute(object, CKA_VALUE, bytes))
        return false;
    // An empty value still gets one byte, because malloc(0) may return null and that would look
    // like a failed allocation.
    auto* out = static_cast<unsigned char*>(std::malloc(bytes.empty() ? 1 : bytes.size()));
    if (!out)
        return false;
    std::memcpy(out, bytes.data(), bytes.size());
    *value = out;
    *length = bytes.size();
    return true;
}

// True means that the search ran, not that a store exists: *object is 0 when there is none. A
// fresh token is thus told apart from a failing one, which readStore and writeData depend on.
bool Pkcs11TokenCommunicator::findStoreObject(CK_OBJECT_HANDLE* object)
{
    CK_OBJECT_CLASS dataClass = CKO_DATA;
    CK_ATTRIBUTE templ[] = {
        attr(CKA_CLASS, &dataClass, sizeof(dataClass)),
        attr(CKA_LABEL, const_cast<char*>(kStoreLabel), kStoreLabelLength),
        attr(CKA_APPLICATION, nullptr, 0),
    };
    return findObject(m_session, object, templ, 3, 0) == CKR_OK;
}

// For callers that expect a store: a missing one is an error here, while readStore accepts it.
bool Pkcs11TokenCommunicator::readData(QByteArray& value)
{
    if (!requireLoggedIn(QT_TRANSLATE_NOOP("TokenTranslations", "You must be logged in to read data")))
        return false;
    CK_OBJECT_HANDLE object = 0;
    if (!findStoreObject(&object))
        return false;
    std::vector<unsigned char> bytes;
    if (object == 0) {
        setError(QT_TRANSLATE_NOOP("TokenTranslations", "Cannot get object value"));
        return false;
    }
    if (!readAttribute(object, CKA_VALUE, bytes))
        return false;
    value = QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    return true;
}

// Separates three outcomes: true with present false is a token without a store, true with present
// true is a store that was read, and false is a failure. If the store exists but cannot be read,
// present is true beside the false result, so it is not mistaken for an empty token.
bool Pkcs11TokenCommunicator::readStore(QByteArray& value, bool* present)
{
    value.clear();
    *present = false;
    if (!requireLoggedIn(QT_TRANSLATE_NOOP("TokenTranslations", "You must be logged in to read data")))
        return false;
    CK_OBJECT_HANDLE object = 0;
    if (!findStoreObject(&object))
        return false;
    if (object == 0)
        return true;
    *present = true;
    return readData(value);
}

bool Pkcs11TokenCommunicator::writeData(const QByteArray& value)
{
    if (!requireLoggedIn(QT_TRANSLATE_NOOP("TokenTranslations", "You must be logged in to insert data")))
        return false;
    // Looked up before the new object is created, because afterwards the same search would match
    // both and could return the new one.
    CK_OBJECT_HANDLE old = 0;
    if (!findStoreObject(&old))
        return false;
    // CKA_VALUE of a data object cannot be changed after creation on a conforming token: the new
    // value goes into a new object, and the old one goes only once the new one exists.
    CK_OBJECT_CLASS dataClass = CKO_DATA;
    CK_BBOOL yes = CK_TRUE;
    // CKA_TOKEN makes the object outlast the session, and CKA_PRIVATE hides it until the user logs
    // in. Class, label and application must stay the same as in findStoreObject, or the next read
    // would not find what was written here.
    CK_ATTRIBUTE templ[] = {
        attr(CKA_CLASS, &dataClass, sizeof(dataClass)),
        attr(CKA_LABEL, const_cast<char*>(kStoreLabel), kStoreLabelLength),
        attr(CKA_APPLICATION, nullptr, 0),
        attr(CKA_TOKEN, &yes, sizeof(yes)),
        attr(CKA_MODIFIABLE, &yes, sizeof(yes)),
        attr(CKA_PRIVATE, &yes, sizeof(yes)),
        attr(CKA_VALUE, const_cast<char*>(value.constData()), static_cast<CK_ULONG>(value.size())),
    };
    CK_OBJECT_HANDLE created = 0;
    if (m_functions->C_CreateObject(m_session, templ, 7, &created) != CKR_OK || created == 0) {
        setError(QT_TRANSLATE_NOOP("TokenTranslations", "Cannot create data on token"));
        return false;
    }
    // If the old object cannot be removed, the new one is withdrawn and the write fails, leaving
    // the previous value as the one to be read.
    if (old != 0 && m_functions->C_DestroyObject(m_session, old) != CKR_OK) {
        m_functions->C_DestroyObject(m_session, created); // keep exactly one store object
        setError(QT_TRANSLATE_NOOP("TokenTranslations", "Cannot write data value on token"));
        return false;
    }
    return true;
}

// Reads the label from the private key, but only if a public key with the same id exists too, so
// half a pair gives no label. The label argument changes only on success.
bool Pkcs11TokenCommunicator::keyLabel(const QString& id, QByteArray& label)
{
    std::vector<unsigned char> idBytes;
    if (!orvane::pkcs11::hexToBytes(id.toStdString(), idBytes)) {
        setError(QT_TRANSLATE_NOOP("TokenTranslations", "Invalid object ID"));
        return false;
    }
    if (!m_opened)
        return false;
    CK_OBJECT_HANDLE publicHandle = 0;
    CK_OBJECT_HANDLE privateHandle = 0;
    if (!findByIdBytes(idBytes, CKO_PUBLIC_KEY, &publicHandle) || !findByIdBytes(idBytes, CKO_PRIVATE_KEY, &privateHandle))
        return false;
    std::vector<unsigned char> bytes;
    if (!readAttribute(privateHandle, CKA_LABEL, bytes))
        return false;
    label = QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    return true;
}

// Takes raw id bytes, not the hex text used by the lookups. Later searches match only the new id,
// so the objects of one key have to be given the same one. Failures set no error text.
bool Pkcs11TokenCommunicator::setObjectId(CK_OBJECT_HANDLE object, const unsigned char* id, CK_ULONG length)
{
    if (!m_opened)
        return false;
    CK_ATTRIBUTE templ = attr(CKA_ID, const_cast<unsigned char*>(id), length);
    return m_functions->C_SetAttributeValue(m_session, object, &templ, 1) == CKR_OK;
}

bool Pkcs11TokenCommunicator::mechanismInfo(CK_MECHANISM_TYPE type, CK_MECHANISM_INFO* info)
{
    // The slot of this object's session: the first slot need not hold the token in use.
    return m_opened && m_functions->C_GetMechanismInfo(m_slot, type, info) == CKR_OK;
}

bool Pkcs11TokenCommunicator::canGenerateKeyPair(CK_MECHANISM_TYPE type)
{
    if (!m_opened)
        return false;
    // The list first: a module may answer C_GetMechanismInfo for mechanisms it does not offer.
    CK_ULONG count = 0;
    // Some modules leave this entry of the function table empty; that is treated like the answer
    // CKR_FUNCTION_NOT_SUPPORTED, and the decision then rests on mechanismInfo alone. Other errors
    // mean no.
    CK_RV rv = m_functions->C_GetMechanismList ? m_functions->C_GetMechanismList(m_slot, nullptr, &count)
                                                : CKR_FUNCTION_NOT_SUPPORTED;
    if (rv == CKR_OK) {
        std::vector<CK_MECHANISM_TYPE> types(count);
        rv = m_functions->C_GetMechanismList(m_slot, types.data(), &count);
        if (rv != CKR_OK)
            return false;
        // Trimming matters here because unfilled entries are 0, and 0 is the value of
        // CKM_RSA_PKCS_KEY_PAIR_GEN: without it, a shrunken list would seem to offer RSA key
        // generation.
        types.resize(count);
        if (std::find(types.begin(), types.end(), type) == types.end())
            return false;
    } else if (rv != CKR_FUNCTION_NOT_SUPPORTED) {
        return false;
    }
    CK_MECHANISM_INFO info{};
    // Being listed is not enough: the mechanism must also carry the flag for generating key pairs.
    return mechanismInfo(type, &info) && (info.flags & CKF_GENERATE_KEY_PAIR);
}

// Works without a session: it loads the module if needed and asks the open slot, or else the first
// slot in the list. A null string means that something failed, including a first slot without a
// token; an empty one means that there are no slots.
QString Pkcs11TokenCommunicator::firstTokenManufacturer()
{
    if (!m_functions && acquireModule(m_modulePath, &m_functions) != ModuleStatus::Ok)
        return {};
    CK_SLOT_ID slot = m_slot;
    if (!m_opened) {
        if (!fillSlotList())
            return {};
        if (m_slots.empty())
            return QString(""); // not null: the module answered, it has no slot
        slot = m_slots.front();
    }
    CK_SLOT_INFO slotInfo{};
    CK_TOKEN_INFO tokenInfo{};
    if (m_functions->C_GetSlotInfo(slot, &slotInfo) != CKR_OK || m_functions->C_GetTokenInfo(slot, &tokenInfo) != CKR_OK)
        return {};
    // The field has a fixed width, is padded with blanks and has no terminator, so its size is
    // passed explicitly and the trailing blanks remain in the result.
    return QString::fromUtf8(reinterpret_cast<const char*>(tokenInfo.manufacturerID), sizeof(tokenInfo.manufacturerID));
}

// Signs with the private key whose id tokenkeys::keyId currently gives, and returns the signature
// length or -1. The key lookup also checks that a session is open, so m_functions is usable after
// it.
long Pkcs11TokenCommunicator::sign(CK_ULONG length, const unsigned char* data, unsigned char* out, CK_ULONG capacity,
                                   CK_MECHANISM_TYPE mechanism)
{
    CK_OBJECT_HANDLE key = 0;
    const std::string id = tokenkeys::keyId().toStdString();
    if (!findPrivateKey(id.c_str(), &key))
        return -1;
    CK_MECHANISM mech{mechanism, nullptr, 0};
    if (m_functions->C_SignInit(m_session, &mech, key) != CKR_OK)
        return -1;
    // capacity goes in as the room in out and comes back as the length written: with 512 bytes of
    // room, a 2048-bit RSA key leaves 256 in it, and that is returned. Too little room makes the
    // call fail.
    if (m_functions->C_Sign(m_session, const_cast<unsigned char*>(data), length, out, &capacity) != CKR_OK)
        return -1;
    return static_cast<long>(capacity);
}
