#include "engine/orvane_objects.h"

#include <openssl/objects.h>

#include <mutex>

namespace orvane {

namespace {
std::once_flag g_once;
int g_nids[kEngineObjectCount] = {};
} // namespace

int register_engine_object(const char* oid, const char* shortName, const char* longName)
{
    ASN1_OBJECT* obj = OBJ_txt2obj(oid, 0);
    int nid = obj ? OBJ_obj2nid(obj) : NID_undef;
    ASN1_OBJECT_free(obj);
    if (nid != NID_undef)
        return nid;
    return OBJ_create(oid, shortName, longName);
}

void registerEngineObjects()
{
    std::call_once(g_once, [] {
        for (int i = 0; i < kEngineObjectCount; ++i)
            g_nids[i] = register_engine_object(kEngineObjects[i].oid, kEngineObjects[i].shortName,
                                               kEngineObjects[i].longName);
    });
}

int engineNid(EngineObjectIndex index)
{
    registerEngineObjects();
    return g_nids[index];
}

} // namespace orvane
