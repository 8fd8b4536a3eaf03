#pragma once
// The engine's object identifiers under 1.2.804.2.1.1.1, registered with OpenSSL once per process.

namespace orvane {

struct EngineObject {
    const char* oid;
    const char* shortName;
    const char* longName; // code page 1251 bytes
};

enum EngineObjectIndex {
    EOBJ_dstu4145le, EOBJ_dstu4145le2, EOBJ_dstu4145be, EOBJ_k_dstu4145le,
    EOBJ_dstu34311, EOBJ_Dstu7564_256, EOBJ_Dstu7564_384, EOBJ_Dstu7564_512,
    EOBJ_Gost28147ecb, EOBJ_Gost28147ctr, EOBJ_Gost28147cfb,
    EOBJ_Dstu7624, EOBJ_Dstu7624ecb, EOBJ_Dstu7624ecb_128, EOBJ_Dstu7624ecb_256, EOBJ_Dstu7624ecb_512,
    EOBJ_Dstu7624ctr, EOBJ_Dstu7624ctr_128, EOBJ_Dstu7624ctr_256, EOBJ_Dstu7624ctr_512,
    EOBJ_Dstu7624cfb, EOBJ_Dstu7624cfb_128, EOBJ_Dstu7624cfb_256, EOBJ_Dstu7624cfb_512,
    EOBJ_Dstu7624cmac, EOBJ_Dstu7624cmac_128, EOBJ_Dstu7624cmac_256, EOBJ_Dstu7624cmac_512,
    EOBJ_Dstu7624cbc, EOBJ_Dstu7624cbc_128, EOBJ_Dstu7624cbc_256, EOBJ_Dstu7624cbc_512,
    EOBJ_Dstu7624ofb, EOBJ_Dstu7624ofb_128, EOBJ_Dstu7624ofb_256, EOBJ_Dstu7624ofb_512,
    EOBJ_Dstu8845_256, EOBJ_Dstu8845_512,
    EOBJ_uacurve163, EOBJ_uacurve167, EOBJ_uacurve173, EOBJ_uacurve179, EOBJ_uacurve191,
    EOBJ_uacurve233, EOBJ_uacurve257, EOBJ_uacurve307, EOBJ_uacurve367, EOBJ_uacurve431,
    EOBJ_hmacWithDstu34311, EOBJ_forcedCert,
    kEngineObjectCount
};

extern const EngineObject kEngineObjects[kEngineObjectCount];

// Registers one object: an identifier OpenSSL already knows keeps its NID and names.
// Returns the NID, 0 when the object could not be registered.
int register_engine_object(const char* oid, const char* shortName, const char* longName);

// Registers all objects once per process, in table order.
void registerEngineObjects();

// NID of an object (0 when its registration failed).
int engineNid(EngineObjectIndex index);

} // namespace orvane
