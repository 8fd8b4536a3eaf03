#pragma once
// Changes the password of a key container in memory: every encrypted content and every shrouded
// key bag is encrypted again under the new password with the iteration count and salt length it
// had (a new salt), and the MAC is computed again. Containers of the older PKCS#12 algorithms come
// out as PBES2 with hmacWithDstu34311 and des-ede3-cbc.
#include <openssl/pkcs12.h>

// 1 on success. On failure 0, an error in OpenSSL's queue, and the structure as it was.
int dstu_PKCS12_newpass(PKCS12* p12, const char* oldPassword, const char* newPassword);
