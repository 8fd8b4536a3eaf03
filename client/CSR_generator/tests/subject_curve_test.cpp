// Ukrainian subject attributes and the client's 257-bit DSTU 4145 curve.
#include "csr_errors.h"
#include "subject_attributes.h"
#include "uacurve.h"

#include <gtest/gtest.h>

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/objects.h>

#include <memory>

namespace
{

using Group = std::unique_ptr<EC_GROUP, decltype(&EC_GROUP_free)>;
using Name = std::unique_ptr<X509_NAME, decltype(&X509_NAME_free)>;

// OpenSSL keeps its object table for the whole process, so the second call for each attribute must
// hand back the NID that the first one returned instead of registering the OID again.
TEST(SubjectAttributes, CustomObjectsAreCreatedOnceWithTheirOids)
{
    char error[kCsrErrorTextSize] = {};
    const int tin = tinNid(error);
    ASSERT_NE(tin, 0);
    EXPECT_EQ(tinNid(error), tin);
    char oid[64];
    // The last argument, 1, asks for the dotted number. With 0 OpenSSL would write the object's
    // name, because this object has one.
    OBJ_obj2txt(oid, sizeof oid, OBJ_nid2obj(tin), 1);
    EXPECT_STREQ(oid, "1.2.804.2.1.1.1.11.1.4.1.1");
    EXPECT_STREQ(OBJ_nid2sn(tin), "TIN");
    const int dem = demRegisterNumNid(error);
    ASSERT_NE(dem, 0);
    EXPECT_EQ(demRegisterNumNid(error), dem);
    OBJ_obj2txt(oid, sizeof oid, OBJ_nid2obj(dem), 1);
    EXPECT_STREQ(oid, "1.2.804.2.1.1.1.11.1.4.11.1");
    // The same buffer went through all four lookups, so an empty text here shows that none of them
    // left a message behind.
    EXPECT_STREQ(error, "");
}

TEST(SubjectAttributes, StringTypesFollowOpenSslsTable)
{
    char error[kCsrErrorTextSize] = {};
    Name name(X509_NAME_new(), X509_NAME_free);
    ASSERT_EQ(addSubjectEntry(error, name.get(), NID_commonName, "Іван Петренко"), 1);
    ASSERT_EQ(addSubjectEntry(error, name.get(), NID_countryName, "UA"), 1);
    // Ten digits would fit a PrintableString, yet entry 2 is expected as UTF8String: the type
    // follows the attribute, not the characters in the value. The checks below rely on the order
    // of these three additions, since entries are fetched by index 0, 1 and 2.
    ASSERT_EQ(addSubjectEntry(error, name.get(), tinNid(error), "1234567890"), 1);
    EXPECT_EQ(ASN1_STRING_type(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name.get(), 0))), V_ASN1_UTF8STRING);
    EXPECT_EQ(ASN1_STRING_type(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name.get(), 1))), V_ASN1_PRINTABLESTRING);
    EXPECT_EQ(ASN1_STRING_type(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name.get(), 2))), V_ASN1_UTF8STRING);

    // A Cyrillic country does not fit a PrintableString.
    EXPECT_EQ(addSubjectEntry(error, name.get(), NID_countryName, "УКР"), 0);
    EXPECT_STREQ(error, "Failed to convert УКР to ASN1 string");
    // A refused value must leave the name as it was, so the count stays at the three entries added
    // above.
    EXPECT_EQ(X509_NAME_entry_count(name.get()), 3);
}

TEST(SubjectAttributes, NameEntryTextTakesTheLastEntry)
{
    char error[kCsrErrorTextSize] = {};
    Name name(X509_NAME_new(), X509_NAME_free);
    // Two common names stand around an organization, so a lookup that stopped at the first match
    // would return "Перший".
    addSubjectEntry(error, name.get(), NID_commonName, "Перший");
    addSubjectEntry(error, name.get(), NID_organizationName, "Орвейн");
    addSubjectEntry(error, name.get(), NID_commonName, "Другий");
    // The marker text shows that a missing attribute gives 0 and leaves the output parameter
    // untouched.
    QString text = QStringLiteral("unchanged");
    EXPECT_EQ(nameEntryText(name.get(), NID_serialNumber, text), 0);
    EXPECT_EQ(text, QStringLiteral("unchanged"));
    EXPECT_EQ(nameEntryText(name.get(), NID_commonName, text), 1);
    EXPECT_EQ(text, QString::fromUtf8("Другий"));
}

TEST(UaCurve, GroupIsValidAndCarriesTheCurveName)
{
    // This group is built before initUaCurve6() and so has no curve name. The check below holds
    // only while nothing earlier in the same process has called initUaCurve6().
    Group before(createUaCurve6Group(), EC_GROUP_free);
    ASSERT_TRUE(before);
    EXPECT_EQ(EC_GROUP_get_curve_name(before.get()), 0);
    EXPECT_EQ(initUaCurve6(), 1);
    EXPECT_EQ(uaCurve6Nid(), OBJ_sn2nid("uacurve6"));
    EXPECT_NE(uaCurve6Nid(), NID_undef);
    Group group(createUaCurve6Group(), EC_GROUP_free);
    ASSERT_TRUE(group);
    EXPECT_EQ(EC_GROUP_get_curve_name(group.get()), OBJ_txt2nid("1.2.804.2.1.1.1.1.3.1.1.2.6"));
    EXPECT_EQ(EC_GROUP_get_degree(group.get()), 257);
    EXPECT_EQ(EC_GROUP_check(group.get(), nullptr), 1);

    // n·G is the point at infinity.
    std::unique_ptr<EC_POINT, decltype(&EC_POINT_free)> point(EC_POINT_new(group.get()), EC_POINT_free);
    // The generator goes in as an ordinary point with the group order as its scalar, while the
    // separate generator scalar stays null. The result is therefore n·G alone.
    ASSERT_EQ(EC_POINT_mul(group.get(), point.get(), nullptr, EC_GROUP_get0_generator(group.get()),
                           EC_GROUP_get0_order(group.get()), nullptr),
              1);
    EXPECT_EQ(EC_POINT_is_at_infinity(group.get(), point.get()), 1);
}

TEST(UaCurve, CofactorIsTheOneOpenSslDerivesFromTheCurve)
{
    Group group(createUaCurve6Group(), EC_GROUP_free);
    ASSERT_TRUE(group);
    // Without a cofactor OpenSSL computes it from the field size and the order (Hasse bound).
    Group guessed(EC_GROUP_dup(group.get()), EC_GROUP_free);
    // The generator is set again on a duplicate, so the group under test keeps its own cofactor
    // for the comparison below.
    ASSERT_EQ(EC_GROUP_set_generator(guessed.get(), EC_GROUP_get0_generator(group.get()),
                                     EC_GROUP_get0_order(group.get()), nullptr),
              1);
    // The cofactor is about the field size divided by the order: with a 257-bit field, 2^257 / 4
    // puts the order near 2^255.
    EXPECT_EQ(BN_get_word(EC_GROUP_get0_cofactor(guessed.get())), 4u);
    EXPECT_EQ(BN_get_word(EC_GROUP_get0_cofactor(group.get())), static_cast<unsigned long>(kUaCurve6Cofactor));
    // EC_GROUP_cmp returns 0 for equal groups, 1 for different ones and -1 on error.
    EXPECT_EQ(EC_GROUP_cmp(group.get(), guessed.get(), nullptr), 0);
}

} // namespace
