#pragma once
// TMsgDigest implements the digest interfaces once over any hash or MAC core; THash and
// TKeyedDigest add Clone. A core provides BLOCK_SIZE, DIGEST_SIZE, STATE_SIZE, PARAM_COUNT,
// Start(param, len) (the object's Init), Update, FinalBits, GetDigest(out, n), Assign(src) and,
// with parameters, SetParam/GetParam; a MAC core also KEY_BITS and SetKey.
#include "common/object.h"
#include "common/status.h"
#include "common/wipe.h"
#include "hash/ihash.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>

// Equality of two byte strings in time independent of where they differ.
inline bool constTimeEqual(const uint8_t* a, const uint8_t* b, size_t n)
{
    uint8_t diff = 0;
    for (size_t i = 0; i < n; ++i)
        diff |= uint8_t(a[i] ^ b[i]);
    return diff == 0;
}

// Keyed digests only: set while a finished MAC is in the core, so that keyed inner state
// is never handed out as a MAC.
constexpr uint32_t OBJ_STATE_FINISHED = 0x20000000u;

template <class Alg, class I>
class TMsgDigest : public TLibObject<I> {
protected:
    static constexpr bool KEYED = std::is_same_v<I, IKeyedDigest>;
    using Base = TLibObject<I>;
    using Base::clearState;
    using Base::isReady;
    using Base::isStarted;
    using Base::m_state;
    using Base::setState;

public:
    explicit TMsgDigest(AlgId id) : Base(id, KEYED ? 0u : OBJ_STATE_READY) {}

    int GetParamCount() const override { return Alg::PARAM_COUNT; }
    int GetBlockSize() const override { return Alg::BLOCK_SIZE; }
    int GetDigestSize() const override { return Alg::DIGEST_SIZE; }
    int GetStateSize() const override { return Alg::STATE_SIZE; }

    int SetParam(uint32_t type, const void* data, uint32_t len, uint32_t format) override
    {
        if constexpr (Alg::PARAM_COUNT == 0) {
            (void)type, (void)data, (void)len, (void)format;
            return SC_BAD_PARAM_TYPE;
        } else {
            if (type >= uint32_t(Alg::PARAM_COUNT))
                return SC_BAD_PARAM_TYPE;
            if (data == nullptr)
                return SC_NULL_ARG;
            const int rc = core.SetParam(type, static_cast<const uint8_t*>(data), len, format);
            if (rc >= 0)
                setState(1u << type);
            return rc;
        }
    }

    int GetParam(uint32_t type, void* out, uint32_t* len, uint32_t* format) override
    {
        if constexpr (Alg::PARAM_COUNT == 0) {
            (void)type, (void)out, (void)len, (void)format;
            return SC_BAD_PARAM_TYPE;
        } else {
            return core.GetParam(type, static_cast<uint8_t*>(out), len, format);
        }
    }

    int Init(const void* param, size_t paramLen) override
    {
        const int rc = core.Start(static_cast<const uint8_t*>(param), paramLen);
        if (rc < 0)
            return rc;
        clearState(OBJ_STATE_FINISHED);
        setState(OBJ_STATE_STARTED);
        return rc;
    }

    int Update(const void* data, size_t len) override
    {
        if (!isStarted())
            return SC_BAD_SEQUENCE;
        if (!isReady())
            return SC_NOT_READY;
        if (data == nullptr && len != 0)
            return SC_NULL_ARG;
        core.Update(data, len);
        return SC_OK;
    }

    int Final() override { return FinalBits(0, 0); }

    int FinalBits(uint8_t lastByte, uint32_t bitCount) override
    {
        if (!isStarted())
            return SC_BAD_SEQUENCE;
        // A message is finished at most once, also when the core refuses the bit count.
        clearState(OBJ_STATE_STARTED);
        if (!isReady())
            return SC_NOT_READY; // an unkeyed MAC is never produced
        const int rc = core.FinalBits(lastByte, bitCount);
        if (rc == SC_OK)
            setState(OBJ_STATE_FINISHED);
        return rc;
    }

    int GetDigest(void* out, size_t len) override
    {
        if (out == nullptr)
            return SC_NULL_ARG;
        if (!digestReadable())
            return SC_BAD_SEQUENCE;
        core.GetDigest(static_cast<uint8_t*>(out), std::min<size_t>(len, Alg::DIGEST_SIZE));
        return SC_OK;
    }

    int VerifyDigest(const void* expected, size_t len) override
    {
        if (expected == nullptr)
            return SC_NULL_ARG;
        if (!digestReadable())
            return SC_BAD_SEQUENCE;
        if (len == 0)
            return SC_MISMATCH; // an empty expected value proves nothing
        const size_t n = std::min<size_t>(len, Alg::DIGEST_SIZE);
        TWipedArray<uint8_t, Alg::DIGEST_SIZE> actual;
        core.GetDigest(actual.data, n);
        return constTimeEqual(actual.data, static_cast<const uint8_t*>(expected), n) ? SC_OK : SC_MISMATCH;
    }

    Alg core;

protected:
    // Hash digests are readable in every state; a MAC only once it is finished.
    bool digestReadable() const { return !KEYED || (m_state & OBJ_STATE_FINISHED) != 0; }

    void copyFrom(const TMsgDigest& src)
    {
        m_state = src.m_state;
        core.Assign(src.core);
    }

    // Shared body of both Clones: the copy is made before *out is released, so cloning into
    // the pointer that holds this very object is harmless.
    template <class Iface, class Self, class Factory>
    int cloneInto(Iface** out, Factory factory)
    {
        if (out == nullptr)
            return SC_NULL_ARG;
        Iface* fresh = nullptr;
        int rc = factory(this->GetAlgId(), &fresh);
        if (rc == SC_OK && fresh == nullptr)
            rc = SC_ALLOC_FAILED;
        if (rc != SC_OK) {
            releaseOld(out);
            return rc;
        }
        auto* copy = dynamic_cast<Self*>(fresh);
        if (copy == nullptr) {
            fresh->Release();
            releaseOld(out);
            return SC_UNSUPPORTED;
        }
        static_cast<TMsgDigest*>(copy)->copyFrom(*this);
        releaseOld(out);
        *out = fresh;
        return SC_OK;
    }

private:
    template <class Iface>
    void releaseOld(Iface** out)
    {
        if (*out != nullptr && *out != static_cast<const I*>(this))
            (*out)->Release();
        *out = nullptr;
    }
};

// A hash object: the core behind IHash.
template <class H>
class THash : public TMsgDigest<H, IHash> {
public:
    explicit THash(AlgId id) : TMsgDigest<H, IHash>(id) {}
    int Clone(IHash** out) override { return this->template cloneInto<IHash, THash>(out, createHashCtx); }
};

int createKeyedDigestCtx(AlgId algId, IKeyedDigest** out);

// A keyed digest: a MAC core behind IKeyedDigest; keyed (ready) after the first SetKey.
template <class M>
class TKeyedDigest : public TMsgDigest<M, IKeyedDigest> {
    using Base = TMsgDigest<M, IKeyedDigest>;

public:
    explicit TKeyedDigest(AlgId id) : Base(id) {}

    void GetKeySizes(uint32_t* minBits, uint32_t* maxBits, uint32_t* stepBits) override
    {
        if constexpr (requires { M::KeySizes(minBits, maxBits, stepBits); }) {
            M::KeySizes(minBits, maxBits, stepBits); // the cipher's own sizes
        } else {
            if (minBits != nullptr)
                *minBits = M::KEY_BITS;
            if (maxBits != nullptr)
                *maxBits = M::KEY_BITS;
            if (stepBits != nullptr)
                *stepBits = 0;
        }
    }

    int SetKey(const void* key, uint32_t bits) override
    {
        const int rc = this->core.SetKey(static_cast<const uint8_t*>(key), bits);
        if (rc != SC_OK)
            return rc;
        this->setState(OBJ_STATE_READY);
        // The core's state no longer belongs to a message under this key: the next one needs Init.
        this->clearState(OBJ_STATE_STARTED | OBJ_STATE_FINISHED);
        return SC_OK;
    }

    int Clone(IKeyedDigest** out) override
    {
        return this->template cloneInto<IKeyedDigest, TKeyedDigest>(out, createKeyedDigestCtx);
    }
};
