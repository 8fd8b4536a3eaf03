#pragma once
// Library objects kept with an OpenSSL key, in the key's ex-data: built on the key's first
// operation and reused while the key material they were built from stays the same (a key
// whose scalar, point or modulus is replaced gets a new object), freed with the key. A
// duplicate of the key starts without them. Building an object costs far more than the
// operation it serves (parameters, comb table, Montgomery constants, the public key's
// validation), so each is built once per key.
//
// One object serves one call at a time: a caller that finds it busy builds an object of its
// own for that call, so concurrent operations on one key never share state.
#include <openssl/ec.h>
#include <openssl/rsa.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

namespace orvane {

enum class KeySlot : unsigned {
    EcSigner,   // ECDSA signer holding the private scalar
    EcVerifier, // ECDSA verifier holding the validated public point
    DstuSigner,
    DstuVerifier,
    RsaPublic,  // RSA public key object with its Montgomery constants
    RsaPrivate, // RSA private key object (CRT values, blinding)
    Count
};

// One slot of a key: the object, how to release it, and the material it was built from
// (kept to compare; wiped when replaced or freed, as it may hold a private key).
class KeySlotState {
public:
    KeySlotState() = default;
    ~KeySlotState() { reset(); }
    KeySlotState(const KeySlotState&) = delete;
    KeySlotState& operator=(const KeySlotState&) = delete;

    std::mutex lock;

    void* object() const { return m_obj; }
    // Constant-time in the material's bytes: private scalars are compared here.
    bool matches(const uint8_t* material, size_t len) const;
    void set(void* obj, void (*release)(void*), const uint8_t* material, size_t len);
    void reset();

private:
    void* m_obj = nullptr;
    void (*m_release)(void*) = nullptr;
    std::vector<uint8_t> m_material;
};

// Bytes naming what an object was built from; wiped when they go (they may hold a private
// key).
class KeyMaterial {
public:
    KeyMaterial() = default;
    ~KeyMaterial();
    KeyMaterial(const KeyMaterial&) = delete;
    KeyMaterial& operator=(const KeyMaterial&) = delete;
    void add(const uint8_t* p, size_t n);
    // The group's curve name, degree, order and generator: a key moved to another group
    // does not meet its old objects.
    bool addGroup(const EC_GROUP* group);
    const uint8_t* data() const { return m_v.data(); }
    size_t size() const { return m_v.size(); }

private:
    std::vector<uint8_t> m_v;
};

// The key's slot, attached on first use; null when OpenSSL cannot hold it (the caller then
// builds a transient object).
KeySlotState* keySlot(const EC_KEY* key, KeySlot slot);
KeySlotState* keySlot(const RSA* key, KeySlot slot);

// A library object lent for one call: the key's own (its slot locked until the lease ends)
// or a transient one released with the lease.
template <class T>
class KeyLease {
public:
    KeyLease() = default;
    KeyLease(KeyLease&&) = default;
    KeyLease& operator=(KeyLease&&) = delete;
    KeyLease(const KeyLease&) = delete;
    ~KeyLease()
    {
        if (m_transient && m_obj != nullptr)
            m_obj->Release();
    }
    T* get() const { return m_obj; }
    T* operator->() const { return m_obj; }
    explicit operator bool() const { return m_obj != nullptr; }

    template <class U, class Key, class Make>
    friend KeyLease<U> leaseKeyObject(const Key* key, KeySlot which, const uint8_t* material, size_t len, Make&& make,
                                      int* rc);

private:
    std::unique_lock<std::mutex> m_hold;
    T* m_obj = nullptr;
    bool m_transient = false;
};

// The object of `key`'s slot `which` built from `material`; `make(int* rc)` builds a loaded
// object (null with *rc set on failure), which is kept only when it was built. *rc is SC_OK
// (0) with an object, else make's status.
template <class T, class Key, class Make>
KeyLease<T> leaseKeyObject(const Key* key, KeySlot which, const uint8_t* material, size_t len, Make&& make, int* rc)
{
    KeyLease<T> lease;
    *rc = 0;
    if (KeySlotState* s = keySlot(key, which); s != nullptr) {
        std::unique_lock<std::mutex> hold(s->lock, std::try_to_lock);
        if (hold.owns_lock()) {
            if (s->object() == nullptr || !s->matches(material, len)) {
                s->reset();
                T* fresh = make(rc);
                if (fresh == nullptr)
                    return lease;
                s->set(fresh, [](void* p) { static_cast<T*>(p)->Release(); }, material, len);
            }
            lease.m_obj = static_cast<T*>(s->object());
            lease.m_hold = std::move(hold);
            return lease;
        }
    }
    lease.m_obj = make(rc);
    lease.m_transient = true;
    return lease;
}

} // namespace orvane
