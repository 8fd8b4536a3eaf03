#pragma once
// Changes the password of a key container in memory: every encrypted content and every shrouded
// key bag is encrypted again under the new password with the algorithm it had (the same scheme,
// pseudo-random function, cipher, iteration count and salt length; a new salt and IV), and the MAC
// is computed again with its digest, iteration count and salt length. A container that plain
// OpenSSL (and so the VPN program) could read stays readable by it; a DSTU one stays DSTU.
#include <openssl/pkcs12.h>

// 1 on success. On failure 0, an error in OpenSSL's queue, and the contents as they were (the MAC
// computed again under the old password).
int dstu_PKCS12_newpass(PKCS12* p12, const char* oldPassword, const char* newPassword);
