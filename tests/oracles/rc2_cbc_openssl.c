/* Recomputes the RC2-CBC known-answer record rc2-cbc-80 (tests/vectors/rc2.txt) with OpenSSL's
 * legacy provider: 80-bit key, effective key bits 80, no padding.
 *   cc rc2_cbc_openssl.c -lcrypto && ./a.out */
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <stdio.h>

int main(void)
{
    static const unsigned char key[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    static const unsigned char iv[8] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
    unsigned char pt[32], ct[48];
    int len = 0, fin = 0;
    for (int i = 0; i < 32; ++i)
        pt[i] = (unsigned char)(0x20 + i);
    OSSL_PROVIDER_load(NULL, "legacy");
    OSSL_PROVIDER_load(NULL, "default");
    EVP_CIPHER* rc2 = EVP_CIPHER_fetch(NULL, "RC2-CBC", NULL);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    if (rc2 == NULL || ctx == NULL)
        return 1;
    EVP_EncryptInit_ex(ctx, rc2, NULL, NULL, NULL);
    EVP_CIPHER_CTX_set_key_length(ctx, 10);
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_SET_RC2_KEY_BITS, 80, NULL);
    EVP_EncryptInit_ex(ctx, NULL, NULL, key, iv);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_EncryptUpdate(ctx, ct, &len, pt, 32);
    EVP_EncryptFinal_ex(ctx, ct + len, &fin);
    for (int i = 0; i < len + fin; ++i)
        printf("%02X", ct[i]);
    printf("\n");
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(rc2);
    return 0;
}
