// Object, key and random calls: their argument checks in order, the fixed
// handles they answer, and that they ignore the active operation.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "operations.h"

namespace {

// Non-const so its address fits CK_VOID_PTR; attr points at it by default, so every attribute
// carries a one-byte non-NULL value unless a case overrides the pointer or the length.
CK_BYTE kByte = 0x31;
// Sixteen zero bytes given as the mechanism parameter in the derive cases.
CK_BYTE kIv16[16] = {};
// Written into the handle output before each case; a row expecting it asserts that the call wrote
// no handle.
constexpr CK_OBJECT_HANDLE kUntouched = 0xDEAD;

// The defaults build a valid one-byte value; cases pass nullptr or length 0 to make the value
// empty.
CK_ATTRIBUTE attr(CK_ATTRIBUTE_TYPE type, CK_VOID_PTR value = &kByte, CK_ULONG len = 1) {
  return CK_ATTRIBUTE{type, value, len};
}

// One table row: the label for SCOPED_TRACE, the call, and the return value it must give.
struct Case {
  std::string what;
  // Gets the function table and a handle output initialised to kUntouched.
  std::function<CK_RV(CK_FUNCTION_LIST*, CK_OBJECT_HANDLE*)> call;
  CK_RV rv;
  CK_OBJECT_HANDLE handle;  // expected in the output afterwards
};

CK_MECHANISM mech(CK_MECHANISM_TYPE type, CK_VOID_PTR p = nullptr, CK_ULONG len = 0) {
  return CK_MECHANISM{type, p, len};
}

// Built once, on the first call, by an immediately invoked lambda into a function-local static.
// Each row's lambda builds its own template and mechanism on each call, and the loop lambdas
// capture o and missing by value, so nothing dangles once the loops end.
const std::vector<Case>& cases() {
  static const std::vector<Case> kCases = [] {
    const CK_RV OK = CKR_OK, BAD = CKR_ARGUMENTS_BAD, VAL = CKR_ATTRIBUTE_VALUE_INVALID,
                TYP = CKR_ATTRIBUTE_TYPE_INVALID, OBJ = CKR_OBJECT_HANDLE_INVALID;
    const CK_OBJECT_HANDLE U = kUntouched;
    std::vector<Case> c;
    // C_CreateObject: every attribute needs a value; types are not looked at.
    c.push_back({"create", [](auto f, auto h) {
                   // 0x12345 is a type the module does not know, yet creation succeeds and returns
                   // handle 1.
                   CK_ATTRIBUTE t[] = {attr(0x12345), attr(CKA_VALUE)};
                   return f->C_CreateObject(1, t, 2, h);
                 }, OK, 1});
    // A count of 0 is refused even though the template itself is valid.
    c.push_back({"create count 0", [](auto f, auto h) {
                   CK_ATTRIBUTE t[] = {attr(CKA_LABEL)};
                   return f->C_CreateObject(1, t, 0, h);
                 }, BAD, U});
    c.push_back({"create NULL handle", [](auto f, auto) {
                   CK_ATTRIBUTE t[] = {attr(CKA_LABEL)};
                   return f->C_CreateObject(1, t, 1, nullptr);
                 }, BAD, U});
    c.push_back({"create NULL template", [](auto f, auto h) {
                   return f->C_CreateObject(1, nullptr, 1, h);
                 }, BAD, U});
    c.push_back({"create third attribute empty", [](auto f, auto h) {
                   // Only the third entry is empty, so the whole template is scanned, not just its
                   // first entry.
                   CK_ATTRIBUTE t[] = {attr(CKA_LABEL), attr(CKA_VALUE), attr(CKA_ID, &kByte, 0)};
                   return f->C_CreateObject(1, t, 3, h);
                 }, VAL, U});
    c.push_back({"create NULL value", [](auto f, auto h) {
                   // A NULL value with a nonzero length is an invalid value, not a bad argument.
                   CK_ATTRIBUTE t[] = {attr(CKA_LABEL, nullptr, 1)};
                   return f->C_CreateObject(1, t, 1, h);
                 }, VAL, U});
    // C_CopyObject: only object 1, template not examined.
    c.push_back({"copy 1", [](auto f, auto h) { return f->C_CopyObject(1, 1, nullptr, 0, h); },
                 OK, 1});
    // Object 2 is valid for destroy and size, but copy accepts only object 1.
    c.push_back({"copy 2", [](auto f, auto h) { return f->C_CopyObject(1, 2, nullptr, 0, h); },
                 OBJ, U});
    c.push_back({"copy NULL handle",
                 [](auto f, auto) { return f->C_CopyObject(1, 1, nullptr, 0, nullptr); }, BAD, U});
    // Object 9 together with a NULL output answers CKR_OBJECT_HANDLE_INVALID, so the object is
    // checked before the output pointer.
    c.push_back({"copy bad object before NULL handle",
                 [](auto f, auto) { return f->C_CopyObject(1, 9, nullptr, 0, nullptr); }, OBJ, U});
    // C_DestroyObject, C_GetObjectSize: objects 1 to 4.
    for (CK_OBJECT_HANDLE o : {0UL, 1UL, 4UL, 5UL, 0x80000001UL}) {
      // The values straddle both bounds of 1..4: 0 and 5 lie just outside, 1 and 4 are the edges,
      // and 0x80000001 is the same value as kSignKey, which is still no object here.
      const CK_RV want = (o >= 1 && o <= 4) ? OK : OBJ;
      // Destroying removes nothing: the size row right after it still answers CKR_OK with 256 for
      // the same handle, and later rows still use objects 1 and 4.
      c.push_back({"destroy " + std::to_string(o),
                   [o](auto f, auto) { return f->C_DestroyObject(1, o); }, want, U});
      c.push_back({"size " + std::to_string(o), [o](auto f, auto h) {
                     CK_ULONG size = 0;
                     CK_RV rv = f->C_GetObjectSize(1, o, &size);
                     // The size is copied into the handle output only on success, so the row's
                     // expected handle checks it: 256 for objects 1..4, kUntouched otherwise.
                     if (rv == CKR_OK) *h = size;
                     return rv;
                   }, want, want == OK ? 256 : U});
    }
    // Object 2 exists, so only the NULL size pointer can cause the refusal.
    c.push_back({"size NULL", [](auto f, auto) { return f->C_GetObjectSize(1, 2, nullptr); },
                 BAD, U});
    // C_SetAttributeValue: CKA_LABEL and CKA_VALUE with a value, nothing stored.
    c.push_back({"set label on 4", [](auto f, auto) {
                   CK_ATTRIBUTE t[] = {attr(CKA_LABEL)};
                   return f->C_SetAttributeValue(1, 4, t, 1);
                 }, OK, U});
    c.push_back({"set label and value on 1", [](auto f, auto) {
                   CK_ATTRIBUTE t[] = {attr(CKA_LABEL), attr(CKA_VALUE)};
                   return f->C_SetAttributeValue(1, 1, t, 2);
                 }, OK, U});
    c.push_back({"set id", [](auto f, auto) {
                   // CKA_ID is refused by its type although its value is valid.
                   CK_ATTRIBUTE t[] = {attr(CKA_ID)};
                   return f->C_SetAttributeValue(1, 4, t, 1);
                 }, TYP, U});
    c.push_back({"set on 5", [](auto f, auto) {
                   CK_ATTRIBUTE t[] = {attr(CKA_LABEL)};
                   return f->C_SetAttributeValue(1, 5, t, 1);
                 }, OBJ, U});
    c.push_back({"set count 0", [](auto f, auto) {
                   CK_ATTRIBUTE t[] = {attr(CKA_LABEL)};
                   return f->C_SetAttributeValue(1, 4, t, 0);
                 }, BAD, U});
    c.push_back({"set NULL template",
                 [](auto f, auto) { return f->C_SetAttributeValue(1, 4, nullptr, 1); }, BAD, U});
    c.push_back({"set empty value first", [](auto f, auto) {
                   // The first entry has an empty value and the second a refused type. The first
                   // is reported, and row 114 reverses the order, so entries are checked one at a
                   // time in template order.
                   CK_ATTRIBUTE t[] = {attr(CKA_VALUE, &kByte, 0), attr(CKA_ID)};
                   return f->C_SetAttributeValue(1, 4, t, 2);
                 }, VAL, U});
    c.push_back({"set bad type first", [](auto f, auto) {
                   CK_ATTRIBUTE t[] = {attr(CKA_ID), attr(CKA_VALUE, nullptr, 0)};
                   return f->C_SetAttributeValue(1, 4, t, 2);
                 }, TYP, U});
    // C_GenerateKey: mechanism first, then the template.
    c.push_back({"generate", [](auto f, auto h) {
                   CK_MECHANISM m = mech(CKM_DES3_KEY_GEN);
                   CK_ATTRIBUTE t[] = {attr(CKA_LABEL)};
                   return f->C_GenerateKey(1, &m, t, 1, h);
                 }, OK, 2});
    c.push_back({"generate count 0", [](auto f, auto h) {
                   CK_MECHANISM m = mech(CKM_DES3_KEY_GEN);
                   CK_ATTRIBUTE t[] = {attr(CKA_LABEL)};
                   return f->C_GenerateKey(1, &m, t, 0, h);
                 }, BAD, U});
    c.push_back({"generate NULL template", [](auto f, auto h) {
                   CK_MECHANISM m = mech(CKM_DES3_KEY_GEN);
                   return f->C_GenerateKey(1, &m, nullptr, 1, h);
                 }, BAD, U});
    c.push_back({"generate NULL handle", [](auto f, auto) {
                   CK_MECHANISM m = mech(CKM_DES3_KEY_GEN);
                   CK_ATTRIBUTE t[] = {attr(CKA_LABEL)};
                   return f->C_GenerateKey(1, &m, t, 1, nullptr);
                 }, BAD, U});
    c.push_back({"generate empty value", [](auto f, auto h) {
                   CK_MECHANISM m = mech(CKM_DES3_KEY_GEN);
                   CK_ATTRIBUTE t[] = {attr(CKA_LABEL, nullptr, 0)};
                   return f->C_GenerateKey(1, &m, t, 1, h);
                 }, VAL, U});
    // The mechanism is refused although every other argument is also bad, so it is checked before
    // all of them.
    c.push_back({"generate bad mechanism before NULL handle", [](auto f, auto) {
                   CK_MECHANISM m = mech(CKM_AES_KEY_GEN);
                   return f->C_GenerateKey(1, &m, nullptr, 0, nullptr);
                 }, CKR_MECHANISM_INVALID, U});
    // C_UnwrapKey: wrapped bytes not examined.
    c.push_back({"unwrap", [](auto f, auto h) {
                   CK_MECHANISM m = mech(CKM_RSA_PKCS);
                   CK_BYTE w[3] = {9, 9, 9};
                   CK_ATTRIBUTE t[] = {attr(CKA_LABEL)};
                   // Unwrapping with key 4 returns handle 2, the same handle generate returns.
                   return f->C_UnwrapKey(1, &m, 4, w, 3, t, 1, h);
                 }, OK, 2});
    // Each pass breaks exactly one argument: 0 NULL wrapped bytes, 1 wrapped length 0, 2 NULL
    // template, 3 count 0, 4 NULL handle output. Each one alone gives CKR_ARGUMENTS_BAD.
    for (int missing = 0; missing < 5; ++missing) {
      c.push_back({"unwrap missing argument " + std::to_string(missing),
                   [missing](auto f, auto h) {
                     CK_MECHANISM m = mech(CKM_RSA_PKCS);
                     CK_BYTE w[3] = {9, 9, 9};
                     CK_ATTRIBUTE t[] = {attr(CKA_LABEL)};
                     return f->C_UnwrapKey(1, &m, 4, missing == 0 ? nullptr : w,
                                           missing == 1 ? 0 : 3, missing == 2 ? nullptr : t,
                                           missing == 3 ? 0 : 1, missing == 4 ? nullptr : h);
                   }, BAD, U});
    }
    c.push_back({"unwrap empty value", [](auto f, auto h) {
                   CK_MECHANISM m = mech(CKM_RSA_PKCS);
                   CK_BYTE w[3] = {9, 9, 9};
                   // The empty value is in the second entry, after a valid first one.
                   CK_ATTRIBUTE t[] = {attr(CKA_LABEL), attr(CKA_VALUE, &kByte, 0)};
                   return f->C_UnwrapKey(1, &m, 4, w, 3, t, 2, h);
                 }, VAL, U});
    // C_DeriveKey: template not examined.
    c.push_back({"derive", [](auto f, auto h) {
                   CK_MECHANISM m = mech(CKM_XOR_BASE_AND_DATA, kIv16, 16);
                   // Base key 2 with a NULL template and count 0 succeeds and returns handle 2.
                   return f->C_DeriveKey(1, &m, 2, nullptr, 0, h);
                 }, OK, 2});
    c.push_back({"derive NULL handle", [](auto f, auto) {
                   CK_MECHANISM m = mech(CKM_XOR_BASE_AND_DATA, kIv16, 16);
                   return f->C_DeriveKey(1, &m, 2, nullptr, 0, nullptr);
                 }, BAD, U});
    // C_WrapKey: the NULL length pointer comes after the keys.
    c.push_back({"wrap NULL length", [](auto f, auto) {
                   CK_MECHANISM m = mech(CKM_RSA_PKCS);
                   CK_BYTE out[10];
                   return f->C_WrapKey(1, &m, 3, 2, out, nullptr);
                 }, BAD, U});
    // Random.
    c.push_back({"seed", [](auto f, auto) { return f->C_SeedRandom(1, &kByte, 1); }, OK, U});
    // Length 0 is refused even with a non-NULL seed pointer.
    c.push_back({"seed length 0", [](auto f, auto) { return f->C_SeedRandom(1, &kByte, 0); },
                 BAD, U});
    c.push_back({"seed NULL", [](auto f, auto) { return f->C_SeedRandom(1, nullptr, 1); }, BAD,
                 U});
    c.push_back({"random NULL", [](auto f, auto) { return f->C_GenerateRandom(1, nullptr, 1); },
                 BAD, U});
    c.push_back({"random length 0", [](auto f, auto) {
                   CK_BYTE b[1];
                   // A valid buffer does not make length 0 acceptable.
                   return f->C_GenerateRandom(1, b, 0);
                 }, BAD, U});
    return c;
  }();
  return kCases;
}

// Each case is run with an encryption active: these calls never look at
// the operation and leave it alone.
TEST(ObjectsKeysRandom, Table) {
  Module m;
  m.initialize();
  m.open_session();
  // All rows share this module and session, with an encryption active from here on.
  enter(m, 2);
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.what);
    // Reset for every row so that a handle written by one row cannot satisfy the next.
    CK_OBJECT_HANDLE handle = kUntouched;
    EXPECT_EQ(c.call(m.table(), &handle), c.rv);
    EXPECT_EQ(handle, c.handle);
  }
  // After every row has run, the encryption is still the active operation.
  EXPECT_EQ(observe(m), 2);
}

// Initialization first, then the session, before any argument is looked at.
TEST(ObjectsKeysRandom, InitializationThenSession) {
  Module m;
  // The arguments below are mostly NULL or zero, so only the initialization and session checks can
  // explain the codes expected before a session is open.
  CK_BYTE b[4];
  CK_ULONG n = 4;
  CK_OBJECT_HANDLE h;
  CK_MECHANISM rsa = mech(CKM_RSA_PKCS);
  const std::vector<std::pair<const char*, std::function<CK_RV(CK_SESSION_HANDLE)>>> calls = {
      {"C_CreateObject", [&](auto s) { return m->C_CreateObject(s, nullptr, 0, nullptr); }},
      {"C_CopyObject", [&](auto s) { return m->C_CopyObject(s, 9, nullptr, 0, nullptr); }},
      {"C_DestroyObject", [&](auto s) { return m->C_DestroyObject(s, 9); }},
      {"C_GetObjectSize", [&](auto s) { return m->C_GetObjectSize(s, 9, nullptr); }},
      {"C_SetAttributeValue", [&](auto s) { return m->C_SetAttributeValue(s, 9, nullptr, 0); }},
      {"C_GenerateKey", [&](auto s) { return m->C_GenerateKey(s, nullptr, nullptr, 0, &h); }},
      {"C_WrapKey", [&](auto s) { return m->C_WrapKey(s, nullptr, 0, 0, b, &n); }},
      {"C_UnwrapKey",
       [&](auto s) { return m->C_UnwrapKey(s, &rsa, 0, nullptr, 0, nullptr, 0, nullptr); }},
      {"C_DeriveKey", [&](auto s) { return m->C_DeriveKey(s, nullptr, 0, nullptr, 0, &h); }},
      {"C_SeedRandom", [&](auto s) { return m->C_SeedRandom(s, nullptr, 0); }},
      {"C_GenerateRandom", [&](auto s) { return m->C_GenerateRandom(s, nullptr, 0); }},
  };
  for (const auto& [what, call] : calls) {
    SCOPED_TRACE(what);
    // Before initialization, session 1 gives CKR_CRYPTOKI_NOT_INITIALIZED rather than a session
    // error, so initialization is checked first.
    EXPECT_EQ(call(1), CKR_CRYPTOKI_NOT_INITIALIZED);
  }
  m.initialize();
  for (const auto& [what, call] : calls) {
    SCOPED_TRACE(what);
    // Initialized but with no session open, handle 1 is unknown.
    EXPECT_EQ(call(1), CKR_SESSION_HANDLE_INVALID);
  }
  m.open_session();
  for (const auto& [what, call] : calls) {
    SCOPED_TRACE(what);
    // Once a session is open, handle 2 is still unknown.
    EXPECT_EQ(call(2), CKR_SESSION_HANDLE_INVALID);
    // Handle 1 passes the session check; whatever argument error follows is not asserted.
    EXPECT_NE(call(1), CKR_SESSION_HANDLE_INVALID);
  }
}

TEST(ObjectsKeysRandom, GenerateKeyPairIsNeverSupported) {
  Module m;
  // Uninitialized and with an unknown session 7, the answer is still CKR_FUNCTION_NOT_SUPPORTED,
  // so no check comes before it.
  EXPECT_EQ(m->C_GenerateKeyPair(7, nullptr, nullptr, 0, nullptr, 0, nullptr, nullptr),
            CKR_FUNCTION_NOT_SUPPORTED);
  m.initialize();
  m.open_session();
  CK_MECHANISM gen = mech(CKM_RSA_PKCS_KEY_PAIR_GEN);
  CK_OBJECT_HANDLE pub = kUntouched, priv = kUntouched;
  EXPECT_EQ(m->C_GenerateKeyPair(1, &gen, nullptr, 0, nullptr, 0, &pub, &priv),
            CKR_FUNCTION_NOT_SUPPORTED);
  // Neither handle output is written.
  EXPECT_EQ(pub, kUntouched);
  EXPECT_EQ(priv, kUntouched);
}

}  // namespace
