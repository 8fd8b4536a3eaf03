#include "uacurve.h"

#include <openssl/objects.h>

namespace {
int g_nid = NID_undef;
}

int initUaCurve6()
{
    g_nid = OBJ_sn2nid("uacurve257");
    return 1;
}

int uaCurve6Nid()
{
    return g_nid;
}
