#include "rsa/rsa_inst.h"

RSA_INSTANTIATE(4096)
