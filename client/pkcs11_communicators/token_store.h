#pragma once
// The token's store object: an unencrypted PKCS#12 without MAC that holds the certificates of
// the token's keys and pending request records, each tied to its key by id.
#include <QByteArray>

#include <openssl/pkcs12.h>

#include <memory>
#include <vector>

namespace tokenstore {

using Bytes = std::vector<unsigned char>;
void freeBags(STACK_OF(PKCS12_SAFEBAG)* bags);
using BagStack = std::unique_ptr<STACK_OF(PKCS12_SAFEBAG), void (*)(STACK_OF(PKCS12_SAFEBAG)*)>;

// A bag belongs to a key when its localKeyId is the key id, or when it holds a certificate whose
// subject key identifier is the key id. Ids are compared as bytes, never as text.
bool bagBelongsTo(const PKCS12_SAFEBAG* bag, const Bytes& id);
// All bags of the store's unencrypted contents, in order (none for empty bytes); null when the
// bytes are no PKCS#12
// (*decoded false) or its contents cannot be read (*decoded true).
STACK_OF(PKCS12_SAFEBAG)* storeBags(const QByteArray& store, bool* decoded);
// One unencrypted content with the bags, no password, no MAC.
bool encodeStore(STACK_OF(PKCS12_SAFEBAG)* bags, QByteArray& out);

} // namespace tokenstore
