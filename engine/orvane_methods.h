#pragma once
// The RSA and EC key methods the binding hands to OpenSSL, made once per process.
#include <openssl/ec.h>
#include <openssl/rsa.h>

namespace orvane {

const RSA_METHOD* rsaMethod();
const EC_KEY_METHOD* ecMethod();

} // namespace orvane
