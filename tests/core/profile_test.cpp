// The answer profile: which "perfil" file turns the compatible profile on,
// that a process keeps the profile it initialized with, and what the
// profile changes in the slot, token and mechanism information.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/module.h"
#include "support/temp_home.h"

namespace {

std::string field(const CK_UTF8CHAR* p, size_t n) {
  return std::string(reinterpret_cast<const char*>(p), n);
}
std::string filled(const char* text, size_t n, char fill) {
  std::string s(text);
  return s + std::string(n - s.size(), fill);
}

std::string token_label(Module& m) {
  CK_TOKEN_INFO info;
  EXPECT_EQ(m->C_GetTokenInfo(1, &info), CKR_OK);
  return field(info.label, sizeof info.label);
}

const std::string kZeroLabel = filled("Ombrelin", 32, '\0');
const std::string kBlankLabel = filled("Ombrelin", 32, ' ');

struct FileCase {
  const char* name;
  const char* content;  // null: no file; "<dir>": a directory in its place
  bool compat;
};

const FileCase kFiles[] = {
    {"NoFile", nullptr, false},
    {"Empty", "", false},
    {"Compat", "compat", true},
    {"CompatLine", "compat\n", true},
    {"BlanksAround", "  compat \r\n", true},
    {"OnlyTheFirstLineCounts", "strict\ncompat\n", false},
    {"CapitalLetters", "COMPAT\n", false},
    {"MoreWords", "compat on\n", false},
    {"Directory", "<dir>", false},
};

class ProfileFile : public ::testing::TestWithParam<FileCase> {};

TEST_P(ProfileFile, SelectsTheProfile) {
  TempHome home;
  const FileCase& c = GetParam();
  const std::string path = home.config_dir() + "/perfil";
  if (c.content != nullptr && std::string(c.content) == "<dir>")
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
  else if (c.content != nullptr)
    home.write_config("perfil", c.content);
  Module m;
  m.initialize();
  EXPECT_EQ(token_label(m), c.compat ? kBlankLabel : kZeroLabel);
}

INSTANTIATE_TEST_SUITE_P(Cases, ProfileFile, ::testing::ValuesIn(kFiles),
                         [](const auto& info) { return std::string(info.param.name); });

// An application that has started using the token never sees its answers
// change under it; the file counts again at the next C_Initialize.
TEST(Profile, KeptUntilTheNextInitialize) {
  TempHome home;
  home.write_config("perfil", "compat\n");
  Module m;
  m.initialize();
  write_file(home.config_dir() + "/perfil", "");
  EXPECT_EQ(token_label(m), kBlankLabel);
  ASSERT_EQ(m->C_Finalize(nullptr), CKR_OK);
  ASSERT_EQ(m->C_Initialize(nullptr), CKR_OK);
  EXPECT_EQ(token_label(m), kZeroLabel);
  home.write_config("perfil", "compat\n");
  ASSERT_EQ(m->C_Finalize(nullptr), CKR_OK);
  ASSERT_EQ(m->C_Initialize(nullptr), CKR_OK);
  EXPECT_EQ(token_label(m), kBlankLabel);
}

class Compat : public ::testing::Test {
 protected:
  void SetUp() override {
    home.write_config("perfil", "compat\n");
    m.initialize();
  }
  TempHome home;
  Module m;
};

// Blanks after the text, as Cryptoki has them and as PKCS #11 URIs compare
// them; the text itself is the strict profile's.
TEST_F(Compat, TextFieldsEndInBlanks) {
  CK_INFO info;
  ASSERT_EQ(m->C_GetInfo(&info), CKR_OK);
  EXPECT_EQ(field(info.manufacturerID, 32), filled("TARVEN", 32, ' '));
  EXPECT_EQ(field(info.libraryDescription, 32), filled("Modulo PKCS#11 TARVEN Ombrelin", 32, ' '));
  EXPECT_EQ(info.libraryVersion.major, 3);
  EXPECT_EQ(info.libraryVersion.minor, 11);

  CK_SLOT_INFO slot;
  ASSERT_EQ(m->C_GetSlotInfo(1, &slot), CKR_OK);
  EXPECT_EQ(field(slot.slotDescription, 64), filled("Slot Ombrelin", 64, ' '));
  EXPECT_EQ(field(slot.manufacturerID, 32), filled("TARVEN", 32, ' '));
  EXPECT_EQ(slot.flags, 0x7u);

  CK_TOKEN_INFO token;
  ASSERT_EQ(m->C_GetTokenInfo(1, &token), CKR_OK);
  EXPECT_EQ(field(token.label, 32), kBlankLabel);
  EXPECT_EQ(field(token.manufacturerID, 32), filled("TARVEN", 32, ' '));
  EXPECT_EQ(field(token.model, 16), "TARVEN Ombrelin ");
  EXPECT_EQ(field(token.serialNumber, 16), filled("1", 16, ' '));
  EXPECT_EQ(token.flags, 0x50Au);
  EXPECT_EQ(field(token.utcTime, 16), std::string(16, '\0'));
}

struct MechanismCase {
  CK_MECHANISM_TYPE type;
  CK_ULONG min, max;
  CK_FLAGS flags;
};

const CK_FLAGS kSign = CKF_SIGN;
const CK_FLAGS kDigest = CKF_DIGEST;

// What the token really does, in the order it is listed.
const std::vector<MechanismCase> kCompatMechanisms = {
    {CKM_RSA_PKCS, 2048, 2048, kSign},
    {CKM_RSA_PKCS_PSS, 2048, 2048, kSign},
    {CKM_SHA1_RSA_PKCS, 2048, 2048, kSign},
    {CKM_SHA224_RSA_PKCS, 2048, 2048, kSign},
    {CKM_SHA256_RSA_PKCS, 2048, 2048, kSign},
    {CKM_SHA384_RSA_PKCS, 2048, 2048, kSign},
    {CKM_SHA512_RSA_PKCS, 2048, 2048, kSign},
    {CKM_SHA1_RSA_PKCS_PSS, 2048, 2048, kSign},
    {CKM_SHA224_RSA_PKCS_PSS, 2048, 2048, kSign},
    {CKM_SHA256_RSA_PKCS_PSS, 2048, 2048, kSign},
    {CKM_SHA384_RSA_PKCS_PSS, 2048, 2048, kSign},
    {CKM_SHA512_RSA_PKCS_PSS, 2048, 2048, kSign},
    {CKM_SHA_1, 0, 0, kDigest},
    {CKM_SHA224, 0, 0, kDigest},
    {CKM_SHA256, 0, 0, kDigest},
    {CKM_SHA384, 0, 0, kDigest},
    {CKM_SHA512, 0, 0, kDigest},
};

TEST_F(Compat, MechanismsAreWhatTheTokenDoes) {
  CK_ULONG count = 0;
  ASSERT_EQ(m->C_GetMechanismList(1, nullptr, &count), CKR_OK);
  ASSERT_EQ(count, kCompatMechanisms.size());
  std::vector<CK_MECHANISM_TYPE> list(count);
  ASSERT_EQ(m->C_GetMechanismList(1, list.data(), &count), CKR_OK);
  for (size_t i = 0; i < kCompatMechanisms.size(); ++i) {
    const MechanismCase& c = kCompatMechanisms[i];
    EXPECT_EQ(list[i], c.type) << i;
    CK_MECHANISM_INFO info;
    ASSERT_EQ(m->C_GetMechanismInfo(1, c.type, &info), CKR_OK) << std::hex << c.type;
    EXPECT_EQ(info.ulMinKeySize, c.min) << std::hex << c.type;
    EXPECT_EQ(info.ulMaxKeySize, c.max) << std::hex << c.type;
    EXPECT_EQ(info.flags, c.flags) << std::hex << c.type;
  }
  // What the validation-only operations only pretend to do is not offered.
  for (CK_MECHANISM_TYPE pretended :
       {CKM_RSA_PKCS_OAEP, CKM_DES3_KEY_GEN, CKM_DES3_CBC, CKM_XOR_BASE_AND_DATA, CKM_AES_CBC,
        CKM_MD5}) {
    CK_MECHANISM_INFO info;
    EXPECT_EQ(m->C_GetMechanismInfo(1, pretended, &info), CKR_MECHANISM_INVALID)
        << std::hex << pretended;
  }
}

// A given buffer that is too small learns the length it needs, so that a
// caller retrying with the returned length gets the output.
TEST_F(Compat, TooSmallListsLearnTheirLength) {
  CK_SLOT_ID slot = 0;
  CK_ULONG count = 0;
  EXPECT_EQ(m->C_GetSlotList(CK_TRUE, &slot, &count), CKR_BUFFER_TOO_SMALL);
  EXPECT_EQ(count, 1u);
  ASSERT_EQ(m->C_GetSlotList(CK_TRUE, &slot, &count), CKR_OK);
  EXPECT_EQ(slot, 1u);

  std::vector<CK_MECHANISM_TYPE> list(3);
  count = list.size();
  EXPECT_EQ(m->C_GetMechanismList(1, list.data(), &count), CKR_BUFFER_TOO_SMALL);
  EXPECT_EQ(count, kCompatMechanisms.size());
  list.resize(count);
  EXPECT_EQ(m->C_GetMechanismList(1, list.data(), &count), CKR_OK);

  CK_SESSION_HANDLE session = m.open_session();
  std::vector<CK_BYTE> state(255);
  count = state.size();
  EXPECT_EQ(m->C_GetOperationState(session, state.data(), &count), CKR_BUFFER_TOO_SMALL);
  EXPECT_EQ(count, 256u);
}

}  // namespace
