#!/bin/sh
# A PKCS#12 container as OpenSSL 1.0.x exports it under a password of non-ASCII bytes.
#
# OpenSSL 1.0.x derived its PKCS#12 keys and MAC from the password taken one byte a character
# (OPENSSL_asc2uni, PKCS12_key_gen_asc): the UTF-8 bytes of "пароль" became the BMPString
# 00 D0 00 BF ... OpenSSL 1.1.0 and later take the password as UTF-8 (OPENSSL_utf82uni,
# PKCS12_key_gen_utf8). Fed the UTF-8 text whose characters are those bytes (each byte read as
# Latin-1), OpenSSL 3 derives from that same BMPString: it writes what 1.0.x wrote. 1.0.x's
# defaults are those of -legacy: the key under PBE-SHA1-3DES, the certificates under
# PBE-SHA1-RC2-40, a SHA-1 MAC, 2048 iterations.
#
# The openssl tool of OpenSSL 3 opens the result with the password as typed only by its
# fallback for such containers (apps/pkcs12.c: "Warning: using broken algorithm").
#
# Usage: make_openssl10_container.sh KEY CERT PASSWORD OUT
set -eu
key=$1 cert=$2 password=$3 out=$4
older=$(printf '%s' "$password" | iconv -f latin1 -t utf-8)
openssl pkcs12 -export -legacy -inkey "$key" -in "$cert" -passout "pass:$older" -out "$out"
