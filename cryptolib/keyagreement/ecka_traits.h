#pragma once
// What differs between the key-agreement party classes. Everything else is one template
// (ecka_party.h); the class names of the schemes are aliases of it with these traits.
#include "common/algid.h"
#include "common/status.h"
#include "keyagreement/ecka_pubkey.h"

#include <cstdint>

enum class KasCompute { DH1, DH2, DH2U, EGUInitiator, EGUResponder, MQV1, MQV1UInitiator, MQV1UResponder, MQV2U };

// Shared-secret layouts: one point in formats 0..4 (DH1), two points in formats 0..9
// (DH2, DH2U), one point in formats 0..3 (EGU, MQV).
enum class KasSecretLayout { OnePoint5, TwoPoints, OnePoint4 };

struct KasTraitsBase {
    // Five parameter types: 0 cofactor off, 1 base point, 2 inverse key, 3 and 4 DSTU
    // key form. Seven (two-point DH classes): 0 first point only, 1 and 2 the cofactor off
    // for the first and the second point, 3 base point, 4 inverse key, 5 and 6 DSTU key form.
    static constexpr uint32_t kParamCount = 5;
    static constexpr bool kDstuDefault = false;
    // Private-key check of Load: the DSTU bit-length rule while the DSTU option is set
    // (else d < n), or d < n always.
    static constexpr bool kDstuLoadRule = false;
    static constexpr bool kGenerateTruncates = true;
    // Save writes the shortest form of d instead of L bytes.
    static constexpr bool kMinimalSave = false;
    static constexpr bool kEphemeralParties = true;
    static constexpr int kSetBaseBadFormat = SC_BAD_FORMAT;
    static constexpr int kGetBaseFormat2 = SC_BAD_ENCODING;
    static constexpr int kGetBaseFormatHigh = SC_BAD_ENCODING;
    static constexpr int kGenerateOtherType = SC_BAD_PARAM_TYPE;
    static constexpr KasSecretLayout kLayout = KasSecretLayout::OnePoint4;
    // Two-point layouts: a null out answers with one coordinate length (L) instead of the
    // room the format needs.
    static constexpr bool kNullOutGivesCoordLength = false;
};

struct KasTraitsDH1 : KasTraitsBase {
    static constexpr uint8_t kScheme = ALG_ECKAS_DH1;
    static constexpr KasCompute kCompute = KasCompute::DH1;
    static constexpr KasKeyClass kCreateKeyClass = KasKeyClass::DH1;
    static constexpr KasKeyClass kOwnKeyClass = KasKeyClass::DH1;
    static constexpr bool kDstuDefault = true;
    static constexpr bool kDstuLoadRule = true;
    static constexpr bool kMinimalSave = true;
    static constexpr bool kEphemeralParties = false;
    static constexpr int kGetBaseFormat2 = SC_BAD_FORMAT;
    static constexpr KasSecretLayout kLayout = KasSecretLayout::OnePoint5;
};

struct KasTraitsDH2 : KasTraitsBase {
    static constexpr uint8_t kScheme = ALG_ECKAS_DH2;
    static constexpr KasCompute kCompute = KasCompute::DH2;
    static constexpr KasKeyClass kCreateKeyClass = KasKeyClass::DH2;
    static constexpr KasKeyClass kOwnKeyClass = KasKeyClass::DH1;
    static constexpr uint32_t kParamCount = 7;
    static constexpr bool kMinimalSave = true;
    static constexpr KasSecretLayout kLayout = KasSecretLayout::TwoPoints;
};

struct KasTraitsDH2U : KasTraitsBase {
    static constexpr uint8_t kScheme = ALG_ECKAS_DH2U;
    static constexpr KasCompute kCompute = KasCompute::DH2U;
    static constexpr KasKeyClass kCreateKeyClass = KasKeyClass::DH2U;
    static constexpr KasKeyClass kOwnKeyClass = KasKeyClass::DH1;
    static constexpr uint32_t kParamCount = 7;
    static constexpr int kSetBaseBadFormat = SC_BAD_ENCODING;
    static constexpr KasSecretLayout kLayout = KasSecretLayout::TwoPoints;
    static constexpr bool kNullOutGivesCoordLength = true;
};

struct KasTraitsEGUInitiator : KasTraitsBase {
    static constexpr uint8_t kScheme = ALG_ECKAS_EGU_I;
    static constexpr KasCompute kCompute = KasCompute::EGUInitiator;
    static constexpr KasKeyClass kCreateKeyClass = KasKeyClass::EGU;
    static constexpr KasKeyClass kOwnKeyClass = KasKeyClass::EGU;
};

struct KasTraitsEGUResponder : KasTraitsBase {
    static constexpr uint8_t kScheme = ALG_ECKAS_EGU_R;
    static constexpr KasCompute kCompute = KasCompute::EGUResponder;
    static constexpr KasKeyClass kCreateKeyClass = KasKeyClass::EGU;
    static constexpr KasKeyClass kOwnKeyClass = KasKeyClass::EGU;
    static constexpr bool kGenerateTruncates = false;
    static constexpr bool kEphemeralParties = false;
    static constexpr int kGenerateOtherType = SC_BAD_PARAM_LENGTH;
};

struct KasTraitsMQV1 : KasTraitsBase {
    static constexpr uint8_t kScheme = ALG_ECKAS_MQV1;
    static constexpr KasCompute kCompute = KasCompute::MQV1;
    static constexpr KasKeyClass kCreateKeyClass = KasKeyClass::MQV1;
    static constexpr KasKeyClass kOwnKeyClass = KasKeyClass::MQV1;
    static constexpr bool kDstuLoadRule = true;
    static constexpr int kSetBaseBadFormat = SC_BAD_ENCODING;
    static constexpr int kGetBaseFormat2 = SC_BAD_FORMAT;
    static constexpr int kGetBaseFormatHigh = SC_BAD_FORMAT;
};

struct KasTraitsMQV1UInitiator : KasTraitsBase {
    static constexpr uint8_t kScheme = ALG_ECKAS_MQV1U_I;
    static constexpr KasCompute kCompute = KasCompute::MQV1UInitiator;
    static constexpr KasKeyClass kCreateKeyClass = KasKeyClass::MQV1U;
    static constexpr KasKeyClass kOwnKeyClass = KasKeyClass::MQV1U;
    static constexpr bool kDstuLoadRule = true;
    static constexpr int kSetBaseBadFormat = SC_BAD_ENCODING;
};

struct KasTraitsMQV1UResponder : KasTraitsBase {
    static constexpr uint8_t kScheme = ALG_ECKAS_MQV1U_R;
    static constexpr KasCompute kCompute = KasCompute::MQV1UResponder;
    static constexpr KasKeyClass kCreateKeyClass = KasKeyClass::MQV1U;
    static constexpr KasKeyClass kOwnKeyClass = KasKeyClass::MQV1U;
    static constexpr bool kEphemeralParties = false;
    static constexpr int kSetBaseBadFormat = SC_BAD_ENCODING;
    static constexpr int kGenerateOtherType = SC_BAD_PARAM_LENGTH;
};

struct KasTraitsMQV2U : KasTraitsBase {
    static constexpr uint8_t kScheme = ALG_ECKAS_MQV2U;
    static constexpr KasCompute kCompute = KasCompute::MQV2U;
    static constexpr KasKeyClass kCreateKeyClass = KasKeyClass::MQV2U;
    static constexpr KasKeyClass kOwnKeyClass = KasKeyClass::MQV2U;
    static constexpr int kSetBaseBadFormat = SC_BAD_ENCODING;
    static constexpr int kGetBaseFormat2 = SC_BAD_FORMAT;
    static constexpr int kGetBaseFormatHigh = SC_BAD_FORMAT;
};
