#include "uacurve.h"

#include <openssl/objects.h>

namespace {
int g_nid = NID_undef;
}

int initUaCurve6()
{
    // OpenSSL may know the object already under its own short name (uacurve6).
    g_nid = OBJ_sn2nid("uacurve257");
    if (g_nid == NID_undef)
        g_nid = OBJ_txt2nid("1.2.804.2.1.1.1.1.3.1.1.2.6");
    return 1;
}

int uaCurve6Nid()
{
    return g_nid;
}
