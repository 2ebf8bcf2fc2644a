// Slot, token and mechanism information and the token-administration calls.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/module.h"

namespace {

// Copies exactly n bytes, NULs included, so the padding is compared too.
std::string field(const CK_UTF8CHAR* p, size_t n) {
  return std::string(reinterpret_cast<const char*>(p), n);
}
// The text followed by NULs to n bytes; the text must not be longer than n.
std::string padded(const char* text, size_t n) {
  std::string s(text);
  return s + std::string(n - s.size(), '\0');
}

class SlotToken : public ::testing::Test {
 protected:
  void SetUp() override { m.initialize(); }
  Module m;
};

TEST_F(SlotToken, SlotList) {
  CK_ULONG count = 0;
  CK_SLOT_ID slots[5] = {0};
  EXPECT_EQ(m->C_GetSlotList(CK_TRUE, nullptr, nullptr), CKR_ARGUMENTS_BAD);
  // A given buffer with count 0 gets CKR_BUFFER_TOO_SMALL and the count stays 0, unlike the compat
  // profile, where it learns 1.
  EXPECT_EQ(m->C_GetSlotList(CK_FALSE, slots, &count), CKR_BUFFER_TOO_SMALL);
  EXPECT_EQ(count, 0u);
  for (CK_BBOOL present : {CK_FALSE, CK_TRUE}) {
    count = 5;
    ASSERT_EQ(m->C_GetSlotList(present, slots, &count), CKR_OK);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(slots[0], 1u);
    // slots[1] keeps its 0, so only one entry is written whether or not present-only is asked.
    EXPECT_EQ(slots[1], 0u);
    count = 0;
    ASSERT_EQ(m->C_GetSlotList(present, nullptr, &count), CKR_OK);
    EXPECT_EQ(count, 1u);
  }
}

TEST_F(SlotToken, SlotInfoBytes) {
  CK_SLOT_INFO info;
  // Slot 2 is refused even with a null info pointer, so the slot check runs before the argument
  // check.
  EXPECT_EQ(m->C_GetSlotInfo(2, &info), CKR_SLOT_ID_INVALID);
  EXPECT_EQ(m->C_GetSlotInfo(2, nullptr), CKR_SLOT_ID_INVALID);
  EXPECT_EQ(m->C_GetSlotInfo(1, nullptr), CKR_ARGUMENTS_BAD);
  // The 0xEE fill makes any unwritten byte show up against the NUL padding of the strict profile.
  std::memset(&info, 0xEE, sizeof info);
  ASSERT_EQ(m->C_GetSlotInfo(1, &info), CKR_OK);
  EXPECT_EQ(field(info.slotDescription, 64), padded("Slot Ombrelin", 64));
  EXPECT_EQ(field(info.manufacturerID, 32), padded("TARVEN", 32));
  EXPECT_EQ(info.flags, 0x7u);
  EXPECT_EQ(info.hardwareVersion.major, 1);
  EXPECT_EQ(info.hardwareVersion.minor, 0);
  EXPECT_EQ(info.firmwareVersion.major, 1);
  EXPECT_EQ(info.firmwareVersion.minor, 0);
}

TEST_F(SlotToken, TokenInfoBytesAndSessionCounts) {
  CK_TOKEN_INFO info;
  EXPECT_EQ(m->C_GetTokenInfo(0, &info), CKR_SLOT_ID_INVALID);
  EXPECT_EQ(m->C_GetTokenInfo(1, nullptr), CKR_ARGUMENTS_BAD);
  std::memset(&info, 0xEE, sizeof info);
  ASSERT_EQ(m->C_GetTokenInfo(1, &info), CKR_OK);
  EXPECT_EQ(field(info.label, 32), padded("Ombrelin", 32));
  EXPECT_EQ(field(info.manufacturerID, 32), padded("TARVEN", 32));
  EXPECT_EQ(field(info.model, 16), "TARVEN Ombrelin ");
  EXPECT_EQ(field(info.serialNumber, 16), padded("1", 16));
  EXPECT_EQ(info.flags, 0x50Au);
  EXPECT_EQ(info.ulMaxSessionCount, CK_UNAVAILABLE_INFORMATION);
  EXPECT_EQ(info.ulMaxRwSessionCount, CK_UNAVAILABLE_INFORMATION);
  EXPECT_EQ(info.ulSessionCount, 0u);
  EXPECT_EQ(info.ulRwSessionCount, 0u);
  EXPECT_EQ(info.ulMaxPinLen, 256u);
  EXPECT_EQ(info.ulMinPinLen, 4u);
  EXPECT_EQ(info.ulTotalPublicMemory, 0xF000u);
  EXPECT_EQ(info.ulFreePublicMemory, 0u);
  EXPECT_EQ(info.ulTotalPrivateMemory, 0xF000u);
  EXPECT_EQ(info.ulFreePrivateMemory, 0u);
  EXPECT_EQ(info.hardwareVersion.major, 1);
  EXPECT_EQ(info.firmwareVersion.major, 1);
  EXPECT_EQ(field(info.utcTime, 16), std::string(16, '\0'));

  // Counts follow the open flag: a read-only session counts as read/write
  // too, and C_CloseSession leaves it counted.
  CK_SESSION_HANDLE s = m.open_session(CKF_SERIAL_SESSION);
  ASSERT_EQ(m->C_GetTokenInfo(1, &info), CKR_OK);
  EXPECT_EQ(info.ulSessionCount, 1u);
  EXPECT_EQ(info.ulRwSessionCount, 1u);
  ASSERT_EQ(m->C_CloseSession(s), CKR_OK);
  ASSERT_EQ(m->C_GetTokenInfo(1, &info), CKR_OK);
  EXPECT_EQ(info.ulSessionCount, 1u);
  // Only C_CloseAllSessions brings both counts back to zero.
  ASSERT_EQ(m->C_CloseAllSessions(1), CKR_OK);
  ASSERT_EQ(m->C_GetTokenInfo(1, &info), CKR_OK);
  EXPECT_EQ(info.ulSessionCount, 0u);
  EXPECT_EQ(info.ulRwSessionCount, 0u);
}

TEST_F(SlotToken, MechanismList) {
  CK_ULONG count = 0;
  CK_MECHANISM_TYPE list[4] = {0};
  EXPECT_EQ(m->C_GetMechanismList(3, list, &count), CKR_SLOT_ID_INVALID);
  EXPECT_EQ(m->C_GetMechanismList(1, list, nullptr), CKR_ARGUMENTS_BAD);
  ASSERT_EQ(m->C_GetMechanismList(1, nullptr, &count), CKR_OK);
  // The strict profile lists two mechanisms, against seventeen in the compat profile.
  EXPECT_EQ(count, 2u);
  count = 1;
  EXPECT_EQ(m->C_GetMechanismList(1, list, &count), CKR_BUFFER_TOO_SMALL);
  // Too small leaves the count at 1 and list[0] untouched instead of reporting the 2 it needs.
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(list[0], 0u);
  count = 4;
  ASSERT_EQ(m->C_GetMechanismList(1, list, &count), CKR_OK);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(list[0], CKM_RSA_PKCS);
  EXPECT_EQ(list[1], CKM_RSA_PKCS_PSS);
}

TEST_F(SlotToken, MechanismInfoTable) {
  struct Case { CK_MECHANISM_TYPE type; CK_RV rv; CK_ULONG min, max; CK_FLAGS flags; };
  // More types answer here than the two listed by C_GetMechanismList; the last three rows are
  // refused.
  static const Case kCases[] = {
      {0x1, CKR_OK, 2048, 2048, 0x7B00},  {0x6, CKR_OK, 2048, 2048, 0x2800},
      {0x9, CKR_OK, 2048, 2048, 0x300},   {0xD, CKR_OK, 2048, 2048, 0x2800},
      {0x131, CKR_OK, 192, 192, 0x8000},  {0x133, CKR_OK, 192, 192, 0x300},
      {0x220, CKR_OK, 0, 0, 0x400},       {0x364, CKR_OK, 128, 256, 0x80000},
      {0x1082, CKR_OK, 128, 256, 0x300},  {0x40, CKR_MECHANISM_INVALID, 7, 7, 7},
      {0x0, CKR_MECHANISM_INVALID, 7, 7, 7}, {0x250, CKR_MECHANISM_INVALID, 7, 7, 7},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.type);
    // Prefilled with 7 so a refused type must leave all three fields untouched, which the 7, 7, 7
    // rows check.
    CK_MECHANISM_INFO info{7, 7, 7};
    ASSERT_EQ(m->C_GetMechanismInfo(1, c.type, &info), c.rv);
    EXPECT_EQ(info.ulMinKeySize, c.min);
    EXPECT_EQ(info.ulMaxKeySize, c.max);
    EXPECT_EQ(info.flags, c.flags);
  }
  CK_MECHANISM_INFO info;
  EXPECT_EQ(m->C_GetMechanismInfo(2, CKM_RSA_PKCS, &info), CKR_SLOT_ID_INVALID);
  // Type 0x40 is refused above, yet a null info pointer gives CKR_ARGUMENTS_BAD, so arguments are
  // checked before the type.
  EXPECT_EQ(m->C_GetMechanismInfo(1, 0x40, nullptr), CKR_ARGUMENTS_BAD);
}

TEST_F(SlotToken, InitToken) {
  CK_UTF8CHAR label[32] = {'x'};
  EXPECT_EQ(m->C_InitToken(2, nullptr, 0, label), CKR_SLOT_ID_INVALID);
  // The label is checked for null, while the PIN is not looked at: a null PIN with length 99999 is
  // accepted.
  EXPECT_EQ(m->C_InitToken(1, nullptr, 0, nullptr), CKR_ARGUMENTS_BAD);
  EXPECT_EQ(m->C_InitToken(1, nullptr, 99999, label), CKR_OK);
  m.open_session();
  // Once a session is open the token can no longer be initialized.
  EXPECT_EQ(m->C_InitToken(1, nullptr, 0, label), CKR_SESSION_EXISTS);
}

TEST_F(SlotToken, InitPinNeedsSecurityOfficer) {
  // With no session open, handle 1 is invalid too.
  EXPECT_EQ(m->C_InitPIN(1, nullptr, 0), CKR_SESSION_HANDLE_INVALID);
  CK_SESSION_HANDLE s = m.open_session();
  EXPECT_EQ(m->C_InitPIN(2, nullptr, 0), CKR_SESSION_HANDLE_INVALID);
  EXPECT_EQ(m->C_InitPIN(s, nullptr, 0), CKR_USER_NOT_LOGGED_IN);
  ASSERT_EQ(m->C_Login(s, CKU_USER, nullptr, 0), CKR_OK);
  // A user login is not enough; only an SO login lets C_InitPIN through.
  EXPECT_EQ(m->C_InitPIN(s, nullptr, 0), CKR_USER_NOT_LOGGED_IN);
  // Reopening resets session 1 to a public state, as the sessions table shows, since from a user
  // login the SO login is refused.
  m.open_session();
  ASSERT_EQ(m->C_Login(s, CKU_SO, nullptr, 0), CKR_OK);
  EXPECT_EQ(m->C_InitPIN(s, nullptr, 0), CKR_OK);
}

TEST_F(SlotToken, SetPinChecks) {
  CK_UTF8CHAR pin[300] = {0};
  // old_pin and new_pin both point at the same zeroed buffer; only the lengths and null pointers
  // vary.
  struct Case { CK_UTF8CHAR* old_pin; CK_ULONG old_len; CK_UTF8CHAR* new_pin; CK_ULONG new_len; CK_RV rv; };
  const Case kCases[] = {
      {pin, 4, pin, 4, CKR_OK},         {pin, 256, pin, 256, CKR_OK},
      {pin, 3, pin, 4, CKR_PIN_LEN_RANGE}, {pin, 257, pin, 4, CKR_PIN_LEN_RANGE},
      {pin, 4, pin, 3, CKR_PIN_LEN_RANGE}, {pin, 4, pin, 257, CKR_PIN_LEN_RANGE},
      {nullptr, 4, pin, 4, CKR_ARGUMENTS_BAD}, {pin, 4, nullptr, 4, CKR_ARGUMENTS_BAD},
      {nullptr, 0, nullptr, 0, CKR_ARGUMENTS_BAD}, {pin, 0, nullptr, 4, CKR_PIN_LEN_RANGE},
  };
  CK_SESSION_HANDLE s = m.open_session(CKF_SERIAL_SESSION);
  // A read-only session is refused whether or not a user is logged in.
  EXPECT_EQ(m->C_SetPIN(s, pin, 4, pin, 4), CKR_SESSION_READ_ONLY);
  ASSERT_EQ(m->C_Login(s, CKU_USER, nullptr, 0), CKR_OK);
  EXPECT_EQ(m->C_SetPIN(s, pin, 4, pin, 4), CKR_SESSION_READ_ONLY);
  // Replaces session 1 with a read/write one; s is still 1, so the cases below use it.
  m.open_session(CKF_SERIAL_SESSION | CKF_RW_SESSION);
  // Lengths 4 to 256 pass for both PINs; a null old PIN is refused before its length is checked,
  // while an out-of-range old length is reported ahead of a null new PIN.
  for (const Case& c : kCases) {
    EXPECT_EQ(m->C_SetPIN(s, c.old_pin, c.old_len, c.new_pin, c.new_len), c.rv)
        << c.old_len << "/" << c.new_len;
  }
  EXPECT_EQ(m->C_SetPIN(5, pin, 4, pin, 4), CKR_SESSION_HANDLE_INVALID);
}

TEST_F(SlotToken, WaitForSlotEventNeverBlocks) {
  CK_SLOT_ID slot = 77;
  int reserved = 0;
  // Blocking and non-blocking waits both return CKR_NO_EVENT at once and leave slot as it was.
  EXPECT_EQ(m->C_WaitForSlotEvent(0, &slot, nullptr), CKR_NO_EVENT);
  EXPECT_EQ(m->C_WaitForSlotEvent(CKF_DONT_BLOCK, &slot, nullptr), CKR_NO_EVENT);
  EXPECT_EQ(slot, 77u);
  // A flags value of 2, a null slot pointer or a non-null reserved pointer is refused.
  EXPECT_EQ(m->C_WaitForSlotEvent(2, &slot, nullptr), CKR_ARGUMENTS_BAD);
  EXPECT_EQ(m->C_WaitForSlotEvent(0, nullptr, nullptr), CKR_ARGUMENTS_BAD);
  EXPECT_EQ(m->C_WaitForSlotEvent(0, &slot, &reserved), CKR_ARGUMENTS_BAD);
}

}  // namespace
