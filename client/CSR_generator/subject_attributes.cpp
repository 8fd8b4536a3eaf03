/*
 * Builds and reads the entries of a subject name. A UTF-8 value is converted to an ASN.1 string
 * type allowed for its NID and then appended, while the two Ukrainian attributes get their NIDs
 * from OpenSSL's process-wide object table. Those NIDs are registered on first request and found
 * by short name afterwards, so a lookup of the short name succeeds only after registration.
 * Failures to convert or register leave a message in errorText.
 */
#include "subject_attributes.h"

#include "csr_errors.h"

#include <QCoreApplication>
#include <QDebug>

#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/objects.h>

#include <cstring>

namespace
{

// The lookup by short name makes repeated calls return the same NID instead of registering the
// object again. OBJ_create gives NID_undef, which is 0, on failure.
int customNid(const char* oid, const char* shortName, const char* longName)
{
    const int known = OBJ_sn2nid(shortName);
    if (known != NID_undef)
        return known;
    return OBJ_create(oid, shortName, longName);
}

void logQueuedErrors()
{
    while (const unsigned long code = ERR_get_error()) {
        char text[256];
        ERR_error_string_n(code, text, sizeof text);
        qCritical().noquote() << text;
    }
}

} // namespace

int addSubjectEntry(char* errorText, X509_NAME* name, int nid, const char* utf8Value)
{
    // The mask lists the string types the value may take. OpenSSL's table entry wins, narrowed by
    // the global default mask unless the entry opts out with STABLE_NO_MASK. countryName, for
    // example, allows PrintableString alone, so a Cyrillic country fails to convert.
    unsigned long mask = 0;
    if (const ASN1_STRING_TABLE* entry = ASN1_STRING_TABLE_get(nid)) {
        mask = entry->mask;
        if (!(entry->flags & STABLE_NO_MASK))
            mask &= ASN1_STRING_get_default_mask();
    } else {
        mask = static_cast<unsigned long>(B_ASN1_DIRECTORYSTRING) & ASN1_STRING_get_default_mask();
    }
    ASN1_STRING* value = nullptr;
    if (ASN1_mbstring_copy(&value, reinterpret_cast<const unsigned char*>(utf8Value), -1, MBSTRING_UTF8, mask) <= 0) {
        ERR_clear_error();
        setCsrError(errorText,
                    QString::fromUtf8(QT_TRANSLATE_NOOP("CSRTranslations", "Failed to convert %1 to ASN1 string"))
                        .arg(QString::fromUtf8(utf8Value)));
        return 0;
    }
    // Position -1 with set 0 appends the value as a relative name of its own, so call order
    // becomes subject order. The name keeps its own copy, which is why value can be freed next.
    const int added = X509_NAME_add_entry_by_NID(name, nid, value->type, value->data, value->length, -1, 0);
    ASN1_STRING_free(value);
    return added == 1 ? 1 : 0;
}

int tinNid(char* errorText)
{
    const int nid =
        customNid("1.2.804.2.1.1.1.11.1.4.1.1", "TIN", "Реєстраційний номер облікової картки платника податків");
    if (nid != NID_undef)
        return nid;
    setCsrError(errorText, QString::fromUtf8(QT_TRANSLATE_NOOP("CSRTranslations", "Failed to create custom TIN NID")));
    qCritical() << "Failed to create custom TIN NID!";
    logQueuedErrors();
    return 0;
}

int demRegisterNumNid(char* errorText)
{
    const int nid =
        customNid("1.2.804.2.1.1.1.11.1.4.11.1", "DemRegisterNum", "Унікальний номер запису в демографічному реєстрі");
    if (nid != NID_undef)
        return nid;
    setCsrError(errorText,
                QString::fromUtf8(QT_TRANSLATE_NOOP("CSRTranslations", "Failed to create custom DemRegisterNum NID")));
    logQueuedErrors();
    return 0;
}

int nameEntryText(const X509_NAME* name, int nid, QString& text)
{
    int last = -1;
    // Each search resumes after the previous hit and a negative index ends it, so last holds the
    // final match.
    for (int i = X509_NAME_get_index_by_NID(name, nid, -1); i >= 0; i = X509_NAME_get_index_by_NID(name, nid, i))
        last = i;
    if (last < 0)
        return 0;
    const ASN1_STRING* data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, last));
    const char* bytes = reinterpret_cast<const char*>(ASN1_STRING_get0_data(data));
    const int length = ASN1_STRING_length(data);
    // The text stops at the first zero byte: the four bytes A, B, 0, C give "AB".
    const void* zero = std::memchr(bytes, 0, static_cast<size_t>(length));
    text = QString::fromUtf8(bytes, zero ? static_cast<const char*>(zero) - bytes : length);
    return 1;
}
