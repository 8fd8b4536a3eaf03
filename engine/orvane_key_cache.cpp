#include "engine/orvane_key_cache.h"
#include "engine/uadstu/dstu_params.h"

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/obj_mac.h>

namespace orvane {

namespace {

struct KeyObjects {
    KeySlotState slots[unsigned(KeySlot::Count)];
};

void freeObjects(void*, void* ptr, CRYPTO_EX_DATA*, int, long, void*) { delete static_cast<KeyObjects*>(ptr); }

// A copied key starts empty: its objects follow its own material from its first operation.
int dupObjects(CRYPTO_EX_DATA*, const CRYPTO_EX_DATA*, void** fromD, int, long, void*)
{
    *fromD = nullptr;
    return 1;
}

// OpenSSL's ex-data of one object is not safe to set from two threads at once; attaching
// and looking up go under this lock (held for the look-up only, never for an operation).
std::mutex g_attach;

int exIndex(int classIndex)
{
    return CRYPTO_get_ex_new_index(classIndex, 0, nullptr, nullptr, dupObjects, freeObjects);
}

template <class Key, class Get, class Set>
KeySlotState* slotOf(Key* key, KeySlot slot, int index, Get get, Set set)
{
    if (key == nullptr || index < 0)
        return nullptr;
    std::lock_guard<std::mutex> hold(g_attach);
    auto* objects = static_cast<KeyObjects*>(get(key, index));
    if (objects == nullptr) {
        objects = new (std::nothrow) KeyObjects;
        if (objects == nullptr)
            return nullptr;
        if (!set(key, index, objects)) {
            delete objects;
            return nullptr;
        }
    }
    return &objects->slots[unsigned(slot)];
}

} // namespace

KeyMaterial::~KeyMaterial() { OPENSSL_cleanse(m_v.data(), m_v.size()); }

void KeyMaterial::add(const uint8_t* p, size_t n)
{
    // Grown by hand so that no copy of earlier bytes is left unwiped by a reallocation.
    if (m_v.size() + n > m_v.capacity()) {
        std::vector<uint8_t> grown;
        grown.reserve(2 * (m_v.size() + n));
        grown.assign(m_v.begin(), m_v.end());
        OPENSSL_cleanse(m_v.data(), m_v.size());
        m_v.swap(grown);
    }
    m_v.insert(m_v.end(), p, p + n);
}

bool KeyMaterial::addGroup(const EC_GROUP* group)
{
    if (group == nullptr)
        return false;
    const int head[2] = {EC_GROUP_get_curve_name(group), EC_GROUP_get_degree(group)};
    add(reinterpret_cast<const uint8_t*>(head), sizeof head);
    const BIGNUM* n = EC_GROUP_get0_order(group);
    const EC_POINT* g = EC_GROUP_get0_generator(group);
    if (n == nullptr || g == nullptr)
        return false;
    std::vector<uint8_t> buf(size_t(BN_num_bytes(n)) + 1);
    const int len = BN_bn2bin(n, buf.data());
    add(buf.data(), size_t(len));
    // A named curve is its name; a group of explicit values also needs its generator.
    if (head[0] != NID_undef && head[0] != kDstuExplicitCurveName)
        return true;
    unsigned char* gen = nullptr;
    const size_t genLen = EC_POINT_point2buf(group, g, POINT_CONVERSION_UNCOMPRESSED, &gen, nullptr);
    if (genLen == 0)
        return false;
    add(gen, genLen);
    OPENSSL_free(gen);
    return true;
}

bool KeySlotState::matches(const uint8_t* material, size_t len) const
{
    return len == m_material.size() && (len == 0 || CRYPTO_memcmp(material, m_material.data(), len) == 0);
}

void KeySlotState::set(void* obj, void (*release)(void*), const uint8_t* material, size_t len)
{
    reset();
    m_obj = obj;
    m_release = release;
    m_material.assign(material, material + len);
}

void KeySlotState::reset()
{
    if (m_obj != nullptr && m_release != nullptr)
        m_release(m_obj);
    m_obj = nullptr;
    m_release = nullptr;
    OPENSSL_cleanse(m_material.data(), m_material.size());
    m_material.clear();
}

KeySlotState* keySlot(const EC_KEY* key, KeySlot slot)
{
    static const int index = exIndex(CRYPTO_EX_INDEX_EC_KEY);
    // OpenSSL's const key keeps mutable ex-data; the objects change nothing OpenSSL reads.
    return slotOf(const_cast<EC_KEY*>(key), slot, index, EC_KEY_get_ex_data, EC_KEY_set_ex_data);
}

KeySlotState* keySlot(const RSA* key, KeySlot slot)
{
    static const int index = exIndex(CRYPTO_EX_INDEX_RSA);
    return slotOf(const_cast<RSA*>(key), slot, index, RSA_get_ex_data, RSA_set_ex_data);
}

} // namespace orvane
