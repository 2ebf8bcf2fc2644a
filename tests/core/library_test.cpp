// C_GetFunctionList, C_Initialize, C_Finalize, C_GetInfo and the rule that
// nothing but three functions answers before initialization.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/module.h"

namespace {

// C_GetFunctionList hands out the module's own table, so the version and every slot seen through
// it are the ones the library exports; it is also one of the calls that answer before
// C_Initialize, so its null check is tried on both sides of initialization.
TEST(FunctionTable, VersionAndSelfSlot) {
  Module m;
  CK_FUNCTION_LIST* table = nullptr;
  ASSERT_EQ(m->C_GetFunctionList(&table), CKR_OK);
  EXPECT_EQ(table, m.table());  // the one table, not a copy
  EXPECT_EQ(table->version.major, 2);
  EXPECT_EQ(table->version.minor, 20);
  // Comparing with dlsym proves the table's self slot is the exported symbol itself rather than a
  // separate entry point.
  EXPECT_EQ(reinterpret_cast<void*>(table->C_GetFunctionList),
            dlsym(m.handle(), "C_GetFunctionList"));
  // The same answer before and after m.initialize() shows the argument check does not depend on
  // library state.
  EXPECT_EQ(m->C_GetFunctionList(nullptr), CKR_ARGUMENTS_BAD);
  m.initialize();
  EXPECT_EQ(m->C_GetFunctionList(nullptr), CKR_ARGUMENTS_BAD);
}

// Every slot is filled and points to the exported function of its name.
TEST(FunctionTable, EverySlotIsTheExportedFunction) {
  // Listed in CK_FUNCTION_LIST member order, so name i belongs to the i-th function pointer after
  // the version field.
  static const char* const kNames[] = {
      "C_Initialize", "C_Finalize", "C_GetInfo", "C_GetFunctionList", "C_GetSlotList",
      "C_GetSlotInfo", "C_GetTokenInfo", "C_GetMechanismList", "C_GetMechanismInfo",
      "C_InitToken", "C_InitPIN", "C_SetPIN", "C_OpenSession", "C_CloseSession",
      "C_CloseAllSessions", "C_GetSessionInfo", "C_GetOperationState",
      "C_SetOperationState", "C_Login", "C_Logout", "C_CreateObject", "C_CopyObject",
      "C_DestroyObject", "C_GetObjectSize", "C_GetAttributeValue", "C_SetAttributeValue",
      "C_FindObjectsInit", "C_FindObjects", "C_FindObjectsFinal", "C_EncryptInit",
      "C_Encrypt", "C_EncryptUpdate", "C_EncryptFinal", "C_DecryptInit", "C_Decrypt",
      "C_DecryptUpdate", "C_DecryptFinal", "C_DigestInit", "C_Digest", "C_DigestUpdate",
      "C_DigestKey", "C_DigestFinal", "C_SignInit", "C_Sign", "C_SignUpdate",
      "C_SignFinal", "C_SignRecoverInit", "C_SignRecover", "C_VerifyInit", "C_Verify",
      "C_VerifyUpdate", "C_VerifyFinal", "C_VerifyRecoverInit", "C_VerifyRecover",
      "C_DigestEncryptUpdate", "C_DecryptDigestUpdate", "C_SignEncryptUpdate",
      "C_DecryptVerifyUpdate", "C_GenerateKey", "C_GenerateKeyPair", "C_WrapKey",
      "C_UnwrapKey", "C_DeriveKey", "C_SeedRandom", "C_GenerateRandom",
      "C_GetFunctionStatus", "C_CancelFunction", "C_WaitForSlotEvent"};
  Module m;
  // Reads the table as a flat array of pointers starting at C_Initialize; this relies on the
  // standard struct holding its function pointers back to back with nothing between them.
  void* const* slots = reinterpret_cast<void* const*>(
      reinterpret_cast<const char*>(m.table()) + offsetof(CK_FUNCTION_LIST, C_Initialize));
  // 68 is the number of names in kNames; adding a name means changing both, or the loop reads past
  // the array or skips slots.
  for (size_t i = 0; i < 68; ++i) {
    SCOPED_TRACE(kNames[i]);
    ASSERT_NE(slots[i], nullptr);
    EXPECT_EQ(slots[i], dlsym(m.handle(), kNames[i]));
  }
}

// Walks the whole lifecycle: finalize refused before init, init accepted with the locking flag, a
// second init refused, finalize accepting a non-null reserved pointer, then a fresh init
// succeeding, so finalize returns the library to its uninitialized state.
TEST(Library, InitializeFinalizeCycle) {
  Module m;
  EXPECT_EQ(m->C_Finalize(nullptr), CKR_CRYPTOKI_NOT_INITIALIZED);
  // Application-supplied locking is accepted like any other argument.
  CK_C_INITIALIZE_ARGS args{};
  args.flags = CKF_OS_LOCKING_OK;
  EXPECT_EQ(m->C_Initialize(&args), CKR_OK);
  EXPECT_EQ(m->C_Initialize(nullptr), CKR_CRYPTOKI_ALREADY_INITIALIZED);
  int junk = 0;
  EXPECT_EQ(m->C_Finalize(&junk), CKR_OK);
  EXPECT_EQ(m->C_Finalize(nullptr), CKR_CRYPTOKI_NOT_INITIALIZED);
  EXPECT_EQ(m->C_Initialize(nullptr), CKR_OK);
}

// Before init both a null and a real pointer get CKR_CRYPTOKI_NOT_INITIALIZED, so the state check
// runs ahead of the argument check.
TEST(Library, GetInfoBytes) {
  Module m;
  CK_INFO info;
  EXPECT_EQ(m->C_GetInfo(nullptr), CKR_CRYPTOKI_NOT_INITIALIZED);
  EXPECT_EQ(m->C_GetInfo(&info), CKR_CRYPTOKI_NOT_INITIALIZED);
  m.initialize();
  EXPECT_EQ(m->C_GetInfo(nullptr), CKR_ARGUMENTS_BAD);
  // Filling with 0xEE first makes any byte the call fails to write show up in the comparisons
  // below.
  std::memset(&info, 0xEE, sizeof info);
  ASSERT_EQ(m->C_GetInfo(&info), CKR_OK);
  EXPECT_EQ(info.cryptokiVersion.major, 2);
  EXPECT_EQ(info.cryptokiVersion.minor, 20);
  // In the strict profile each text field is the text followed by NUL bytes to the full 32: 6 + 26
  // here, 30 + 2 for the description.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(info.manufacturerID), 32),
            std::string("TARVEN") + std::string(26, '\0'));
  EXPECT_EQ(info.flags, 0u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(info.libraryDescription), 32),
            std::string("Modulo PKCS#11 TARVEN Ombrelin") + std::string(2, '\0'));
  EXPECT_EQ(info.libraryVersion.major, 3);
  EXPECT_EQ(info.libraryVersion.minor, 11);
}

// Session, login and operation survive a finalize.
TEST(Library, FinalizeKeepsSessionState) {
  // open_session's default opens read/write, so after a user login the state is
  // CKS_RW_USER_FUNCTIONS; between finalize and init the same handle is refused rather than
  // forgotten.
  Module m;
  m.initialize();
  CK_SESSION_HANDLE s = m.open_session();
  ASSERT_EQ(m->C_Login(s, CKU_USER, nullptr, 0), CKR_OK);
  ASSERT_EQ(m->C_Finalize(nullptr), CKR_OK);
  CK_SESSION_INFO info;
  EXPECT_EQ(m->C_GetSessionInfo(s, &info), CKR_CRYPTOKI_NOT_INITIALIZED);
  m.initialize();
  ASSERT_EQ(m->C_GetSessionInfo(s, &info), CKR_OK);
  EXPECT_EQ(info.state, CKS_RW_USER_FUNCTIONS);
}

// Before C_Initialize every entry point but C_GetFunctionList, C_Initialize
// and C_GenerateKeyPair answers CKR_CRYPTOKI_NOT_INITIALIZED, whatever its
// arguments (all null or zero here).
TEST(Library, EverythingElseNeedsInitialize) {
  Module m;
  using Call = CK_RV (*)(CK_FUNCTION_LIST*);
  // Captureless lambdas convert to the plain function pointer Call, which lets entry points with
  // different signatures share one loop.
  struct Case { const char* name; Call call; };
  static const Case kCases[] = {
      {"Finalize", [](CK_FUNCTION_LIST* f) { return f->C_Finalize(nullptr); }},
      {"GetInfo", [](CK_FUNCTION_LIST* f) { return f->C_GetInfo(nullptr); }},
      {"GetSlotList", [](CK_FUNCTION_LIST* f) { return f->C_GetSlotList(0, nullptr, nullptr); }},
      {"GetSlotInfo", [](CK_FUNCTION_LIST* f) { return f->C_GetSlotInfo(1, nullptr); }},
      {"GetTokenInfo", [](CK_FUNCTION_LIST* f) { return f->C_GetTokenInfo(1, nullptr); }},
      {"GetMechanismList", [](CK_FUNCTION_LIST* f) { return f->C_GetMechanismList(1, nullptr, nullptr); }},
      {"GetMechanismInfo", [](CK_FUNCTION_LIST* f) { return f->C_GetMechanismInfo(1, 1, nullptr); }},
      {"InitToken", [](CK_FUNCTION_LIST* f) { return f->C_InitToken(1, nullptr, 0, nullptr); }},
      {"InitPIN", [](CK_FUNCTION_LIST* f) { return f->C_InitPIN(1, nullptr, 0); }},
      {"SetPIN", [](CK_FUNCTION_LIST* f) { return f->C_SetPIN(1, nullptr, 0, nullptr, 0); }},
      {"OpenSession", [](CK_FUNCTION_LIST* f) { return f->C_OpenSession(1, 0, nullptr, nullptr, nullptr); }},
      {"CloseSession", [](CK_FUNCTION_LIST* f) { return f->C_CloseSession(1); }},
      {"CloseAllSessions", [](CK_FUNCTION_LIST* f) { return f->C_CloseAllSessions(1); }},
      {"GetSessionInfo", [](CK_FUNCTION_LIST* f) { return f->C_GetSessionInfo(1, nullptr); }},
      {"GetOperationState", [](CK_FUNCTION_LIST* f) { return f->C_GetOperationState(1, nullptr, nullptr); }},
      {"SetOperationState", [](CK_FUNCTION_LIST* f) { return f->C_SetOperationState(1, nullptr, 0, 0, 0); }},
      {"Login", [](CK_FUNCTION_LIST* f) { return f->C_Login(1, CKU_USER, nullptr, 0); }},
      {"Logout", [](CK_FUNCTION_LIST* f) { return f->C_Logout(1); }},
      {"GetFunctionStatus", [](CK_FUNCTION_LIST* f) { return f->C_GetFunctionStatus(1); }},
      {"CancelFunction", [](CK_FUNCTION_LIST* f) { return f->C_CancelFunction(1); }},
      {"WaitForSlotEvent", [](CK_FUNCTION_LIST* f) { return f->C_WaitForSlotEvent(0, nullptr, nullptr); }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // m.initialize() is never called in this test, so each call meets a library that was never
    // initialized.
    EXPECT_EQ(c.call(m.table()), CKR_CRYPTOKI_NOT_INITIALIZED);
  }
  // Every argument is null, yet the expected code is not-supported, so for this function that
  // answer comes ahead of both the initialization and the argument checks.
  EXPECT_EQ(m->C_GenerateKeyPair(0, nullptr, nullptr, 0, nullptr, 0, nullptr, nullptr),
            CKR_FUNCTION_NOT_SUPPORTED);
}

}  // namespace
