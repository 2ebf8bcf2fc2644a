// The operation state machine as a table of (start operation, call) ->
// (code, operation afterwards), and the order of the first three checks:
// initialization, then operation, then session.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "operations.h"

namespace {

using Moves = std::vector<std::pair<int, int>>;

// Which operations each call succeeds from, and what it moves to. From any
// other operation an Init answers CKR_OPERATION_ACTIVE, everything else
// CKR_OPERATION_NOT_INITIALIZED, and the operation stays.
const std::map<Call, Moves>& moves() {
  static const std::map<Call, Moves> kMoves = {
      {Call::EncryptInit, {{0, 2}, {4, 9}, {5, 11}}},
      {Call::DecryptInit, {{0, 3}, {4, 10}, {7, 12}}},
      {Call::DigestInit, {{0, 4}, {2, 9}, {3, 10}}},
      {Call::VerifyInit, {{0, 7}, {3, 12}}},
      {Call::VerifyRecoverInit, {{0, 8}}},
      {Call::SignInit, {{0, 5}, {2, 11}}},
      {Call::SignRecoverInit, {{0, 6}}},
      {Call::Encrypt, {{2, 0}}},
      {Call::EncryptUpdate, {{2, 2}}},
      {Call::EncryptFinal, {{2, 0}, {9, 4}, {11, 5}}},
      {Call::Decrypt, {{3, 0}}},
      {Call::DecryptUpdate, {{3, 3}}},
      {Call::DecryptFinal, {{3, 0}, {10, 4}, {12, 7}}},
      {Call::Digest, {{4, 0}}},
      {Call::DigestUpdate, {{4, 4}}},
      {Call::DigestKey, {{4, 4}}},
      {Call::DigestFinal, {{4, 0}, {9, 2}, {10, 3}}},
      {Call::Verify, {{7, 0}}},
      {Call::VerifyUpdate, {{7, 7}}},
      {Call::VerifyFinal, {{7, 0}, {12, 3}}},
      {Call::VerifyRecover, {{8, 0}}},
      {Call::SignUpdate, {{5, 5}}},
      {Call::SignFinal, {{5, 0}, {11, 2}}},
      {Call::SignRecover, {{6, 0}}},
      {Call::DigestEncryptUpdate, {{9, 9}}},
      {Call::DecryptDigestUpdate, {{10, 10}}},
      {Call::SignEncryptUpdate, {{11, 11}}},
      {Call::DecryptVerifyUpdate, {{12, 12}}},
  };
  return kMoves;
}

const int kStarts[] = {0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

struct Expected {
  CK_RV rv;
  int after;
};

// A call that serves the operation but that perform() does not finish it
// with: plain signing's C_SignFinal signs what C_SignUpdate gave, through
// the service, and perform() gave nothing.
const std::map<std::pair<int, Call>, Expected> kServedButKept = {
    {{5, Call::SignFinal}, {CKR_DATA_LEN_RANGE, 5}},
};

Expected expected(int start, Call call) {
  if (auto kept = kServedButKept.find({start, call}); kept != kServedButKept.end())
    return kept->second;
  for (const auto& [from, to] : moves().at(call))
    if (from == start) return {CKR_OK, to};
  return {is_init(call) ? CKR_OPERATION_ACTIVE : CKR_OPERATION_NOT_INITIALIZED, start};
}

class StateMachine : public ::testing::TestWithParam<int> {};

// One start operation per process; C_CloseSession ends the operation
// between the calls.
TEST_P(StateMachine, EveryCallFromThisOperation) {
  const int start = GetParam();
  Module m;
  m.initialize();
  m.open_session();
  for (Call call : all_calls()) {
    SCOPED_TRACE(std::string(name(call)) + " from " + std::to_string(start));
    enter(m, start);
    const Expected want = expected(start, call);
    EXPECT_EQ(perform(m, call), want.rv);
    EXPECT_EQ(observe(m), want.after);
    ASSERT_EQ(m->C_CloseSession(1), CKR_OK);
  }
}

INSTANTIATE_TEST_SUITE_P(Starts, StateMachine, ::testing::ValuesIn(kStarts),
                         [](const auto& info) { return "from" + std::to_string(info.param); });

// Initialization is tested first, the operation second and the session
// third; none of the failures changes the operation.
TEST(CheckOrder, InitializationThenOperationThenSession) {
  Module m;
  for (Call call : all_calls()) {
    SCOPED_TRACE(name(call));
    EXPECT_EQ(perform(m, call), CKR_CRYPTOKI_NOT_INITIALIZED);
  }
  m.initialize();
  m.open_session();
  for (Call call : all_calls()) {
    SCOPED_TRACE(name(call));
    const int serves = moves().at(call).front().first;
    int refuses = 0;
    while (expected(refuses, call).rv == CKR_OK) refuses += refuses == 0 ? 2 : 1;
    enter(m, refuses);
    EXPECT_EQ(perform(m, call, 2), expected(refuses, call).rv);
    ASSERT_EQ(m->C_CloseSession(1), CKR_OK);
    enter(m, serves);
    EXPECT_EQ(perform(m, call, 2), CKR_SESSION_HANDLE_INVALID);
    EXPECT_EQ(perform(m, call, 0), CKR_SESSION_HANDLE_INVALID);
    EXPECT_EQ(observe(m), serves);
    // A finalized module keeps its operation but answers nothing else.
    ASSERT_EQ(m->C_Finalize(nullptr), CKR_OK);
    EXPECT_EQ(perform(m, call), CKR_CRYPTOKI_NOT_INITIALIZED);
    ASSERT_EQ(m->C_Initialize(nullptr), CKR_OK);
    EXPECT_EQ(observe(m), serves);
    ASSERT_EQ(m->C_CloseSession(1), CKR_OK);
  }
}

// With session 1 closed, a call in a state it serves still meets the
// session check.
TEST(CheckOrder, ClosedSessionIsRefused) {
  Module m;
  m.initialize();
  EXPECT_EQ(perform(m, Call::EncryptInit), CKR_SESSION_HANDLE_INVALID);
  EXPECT_EQ(perform(m, Call::SignInit), CKR_SESSION_HANDLE_INVALID);
  EXPECT_EQ(perform(m, Call::Encrypt), CKR_OPERATION_NOT_INITIALIZED);
}

// Digesting joined by an encryption, step by step: only the dual
// update and the two Finals serve it, each Final removing its own half.
TEST(DualOperation, DigestThenEncrypt) {
  Module m;
  m.initialize();
  m.open_session();
  ASSERT_EQ(perform(m, Call::DigestInit), CKR_OK);
  ASSERT_EQ(perform(m, Call::EncryptInit), CKR_OK);
  EXPECT_EQ(perform(m, Call::EncryptUpdate), CKR_OPERATION_NOT_INITIALIZED);
  EXPECT_EQ(perform(m, Call::DigestUpdate), CKR_OPERATION_NOT_INITIALIZED);
  EXPECT_EQ(perform(m, Call::Digest), CKR_OPERATION_NOT_INITIALIZED);
  CK_BYTE in[2] = {0x00, 0xFF}, out[2] = {};
  CK_ULONG len = sizeof out;
  ASSERT_EQ(m->C_DigestEncryptUpdate(1, in, 2, out, &len), CKR_OK);
  EXPECT_EQ(out[0], 0xAB);
  EXPECT_EQ(out[1], 0x54);
  EXPECT_EQ(observe(m), 9);
  ASSERT_EQ(perform(m, Call::EncryptFinal), CKR_OK);
  EXPECT_EQ(observe(m), 4);
  ASSERT_EQ(perform(m, Call::DigestFinal), CKR_OK);
  EXPECT_EQ(observe(m), 0);
}

}  // namespace
