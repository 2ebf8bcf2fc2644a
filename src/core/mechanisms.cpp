/*
 * Holds, for each profile, the mechanisms C_GetMechanismList names and the CK_MECHANISM_INFO that
 * C_GetMechanismInfo gives for each. At every call it picks the profile's pair through
 * profile_index(). The strict profile names only two mechanisms yet answers for nine, so an
 * application asking about an unlisted one still gets information. The compatible profile names
 * exactly the seventeen it answers for.
 */
#include "core/mechanisms.h"

#include <iterator>

namespace {

// Strict: the two signing mechanisms are listed; the information also
// covers the mechanisms the validation-only operations accept.
constexpr CK_MECHANISM_TYPE kStrictListed[] = {CKM_RSA_PKCS, CKM_RSA_PKCS_PSS};

// Each row gives the minimum and maximum key size, then the flags.
constexpr MechanismRow kStrictInfo[] = {
    {CKM_RSA_PKCS,
     {2048, 2048,
      CKF_ENCRYPT | CKF_DECRYPT | CKF_SIGN | CKF_SIGN_RECOVER | CKF_VERIFY |
          CKF_VERIFY_RECOVER}},
    {CKM_SHA1_RSA_PKCS, {2048, 2048, CKF_SIGN | CKF_VERIFY}},
    {CKM_RSA_PKCS_OAEP, {2048, 2048, CKF_ENCRYPT | CKF_DECRYPT}},
    {CKM_RSA_PKCS_PSS, {2048, 2048, CKF_SIGN | CKF_VERIFY}},
    {CKM_DES3_KEY_GEN, {192, 192, CKF_GENERATE}},
    {CKM_DES3_CBC, {192, 192, CKF_ENCRYPT | CKF_DECRYPT}},
    {CKM_SHA_1, {0, 0, CKF_DIGEST}},
    {CKM_XOR_BASE_AND_DATA, {128, 256, CKF_DERIVE}},
    {CKM_AES_CBC, {128, 256, CKF_ENCRYPT | CKF_DECRYPT}},
};

// Compatible: exactly what the token really does, and nothing it only
// pretends to: signing with the service's 2048-bit keys, raw or hashed
// here first, and digesting.
constexpr CK_MECHANISM_INFO kSign = {2048, 2048, CKF_SIGN};
// Key sizes are zero because digesting takes no key; the five digest rows share this value.
constexpr CK_MECHANISM_INFO kDigest = {0, 0, CKF_DIGEST};

constexpr MechanismRow kCompatInfo[] = {
    {CKM_RSA_PKCS, kSign},
    {CKM_RSA_PKCS_PSS, kSign},
    {CKM_SHA1_RSA_PKCS, kSign},
    {CKM_SHA224_RSA_PKCS, kSign},
    {CKM_SHA256_RSA_PKCS, kSign},
    {CKM_SHA384_RSA_PKCS, kSign},
    {CKM_SHA512_RSA_PKCS, kSign},
    {CKM_SHA1_RSA_PKCS_PSS, kSign},
    {CKM_SHA224_RSA_PKCS_PSS, kSign},
    {CKM_SHA256_RSA_PKCS_PSS, kSign},
    {CKM_SHA384_RSA_PKCS_PSS, kSign},
    {CKM_SHA512_RSA_PKCS_PSS, kSign},
    {CKM_SHA_1, kDigest},
    {CKM_SHA224, kDigest},
    {CKM_SHA256, kDigest},
    {CKM_SHA384, kDigest},
    {CKM_SHA512, kDigest},
};

// The same seventeen mechanisms in the same order as kCompatInfo. A mechanism added to one array
// must be added to the other, or it will be answered for but not listed, or listed but unknown.
constexpr CK_MECHANISM_TYPE kCompatListed[] = {
    CKM_RSA_PKCS,          CKM_RSA_PKCS_PSS,        CKM_SHA1_RSA_PKCS,
    CKM_SHA224_RSA_PKCS,   CKM_SHA256_RSA_PKCS,     CKM_SHA384_RSA_PKCS,
    CKM_SHA512_RSA_PKCS,   CKM_SHA1_RSA_PKCS_PSS,   CKM_SHA224_RSA_PKCS_PSS,
    CKM_SHA256_RSA_PKCS_PSS, CKM_SHA384_RSA_PKCS_PSS, CKM_SHA512_RSA_PKCS_PSS,
    CKM_SHA_1,             CKM_SHA224,              CKM_SHA256,
    CKM_SHA384,            CKM_SHA512,
};

// The row order must follow the values profile_index() returns, since the result indexes this
// array directly.
constexpr MechanismTable kTables[kProfileCount] = {
    {kStrictListed, std::size(kStrictListed), kStrictInfo, std::size(kStrictInfo)},
    {kCompatListed, std::size(kCompatListed), kCompatInfo, std::size(kCompatInfo)},
};

}  // namespace

// Returns a reference into a static table, so it stays valid for the life of the process.
const MechanismTable& mechanism_table() { return kTables[profile_index()]; }
