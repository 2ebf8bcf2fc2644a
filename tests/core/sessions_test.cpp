// Session 1 and its login state, as a table of (from, call) -> (code, to).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/module.h"

namespace {

// Lies outside the session states 0 to 4 that C_GetSessionInfo reports, so observe can return it
// in the same int.
constexpr int kClosed = -1;

// Enumerators follow the column order of the table rows below; calls[] repeats this order.
enum class Call { OpenRO, OpenRW, LoginUser, LoginSO, Logout, CloseSession, CloseAll };

// Brings a fresh module into the given state (kClosed or S0..S4).
void enter(Module& m, int state) {
  if (state == kClosed) return;
  // States 2 and up are opened read/write; 1 and 3 add a user login and 4 an SO login, so each
  // state number is reached by one fixed sequence.
  CK_FLAGS rw = state >= 2 ? CKF_RW_SESSION : 0;
  m.open_session(CKF_SERIAL_SESSION | rw);
  if (state == 1 || state == 3) {
    ASSERT_EQ(m->C_Login(1, CKU_USER, nullptr, 0), CKR_OK);
  }
  if (state == 4) {
    ASSERT_EQ(m->C_Login(1, CKU_SO, nullptr, 0), CKR_OK);
  }
}

int observe(Module& m) {
  CK_SESSION_INFO info;
  CK_RV rv = m->C_GetSessionInfo(1, &info);
  if (rv == CKR_SESSION_HANDLE_INVALID) return kClosed;
  EXPECT_EQ(rv, CKR_OK);
  EXPECT_EQ(info.slotID, 1u);
  EXPECT_EQ(info.ulDeviceError, 0u);
  // One flags value is expected for states 2 and up and another below, tying the flags to the
  // read/write state.
  EXPECT_EQ(info.flags, info.state >= 2 ? 0x6u : 0x4u);
  return static_cast<int>(info.state);
}

// The returned handle is discarded: each call is judged only by its return code and by the state
// observe sees afterwards.
CK_RV perform(Module& m, Call call) {
  CK_SESSION_HANDLE h = 0;
  switch (call) {
    case Call::OpenRO: return m->C_OpenSession(1, CKF_SERIAL_SESSION, nullptr, nullptr, &h);
    case Call::OpenRW:
      return m->C_OpenSession(1, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &h);
    case Call::LoginUser: return m->C_Login(1, CKU_USER, nullptr, 0);
    case Call::LoginSO: return m->C_Login(1, CKU_SO, nullptr, 0);
    case Call::Logout: return m->C_Logout(1);
    case Call::CloseSession: return m->C_CloseSession(1);
    case Call::CloseAll: return m->C_CloseAllSessions(1);
  }
  return CKR_GENERAL_ERROR;
}

struct Cell { int from; Call call; CK_RV rv; int to; };

const std::vector<Cell>& table() {
  // Built once on first use; each Row gives, per call in calls[] order, the expected code and the
  // state after, and is flattened into 6 x 7 = 42 cells.
  static const std::vector<Cell> kTable = [] {
    const Call calls[] = {Call::OpenRO, Call::OpenRW, Call::LoginUser, Call::LoginSO,
                          Call::Logout, Call::CloseSession, Call::CloseAll};
    struct Row { int from; CK_RV rv[7]; int to[7]; };
    const CK_RV B3 = CKR_SESSION_HANDLE_INVALID, OK = CKR_OK, R100 = 0x100, R101 = 0x101,
                R104 = 0x104, B7 = 0xB7;
    const int C = kClosed;
    // From state 1, OpenRO returns OK and lands in 0, so an open replaces session 1 with a fresh
    // public session and drops the login; CloseSession lands in 0 rather than kClosed, and only
    // CloseAll closes it.
    const Row rows[] = {
        {C, {OK, OK, B3, B3, B3, OK, OK}, {0, 2, C, C, C, C, C}},
        {0, {OK, OK, OK, B7, R101, OK, OK}, {0, 2, 1, 0, 0, 0, C}},
        {1, {OK, OK, R100, R104, OK, OK, OK}, {0, 2, 1, 1, 1, 0, C}},
        {2, {OK, OK, OK, OK, R101, OK, OK}, {0, 2, 3, 4, 2, 0, C}},
        {3, {OK, OK, R100, R104, OK, OK, OK}, {0, 2, 3, 3, 3, 0, C}},
        {4, {OK, OK, R104, R100, OK, OK, OK}, {0, 2, 4, 4, 4, 0, C}},
    };
    std::vector<Cell> cells;
    for (const Row& r : rows)
      for (int i = 0; i < 7; ++i) cells.push_back({r.from, calls[i], r.rv[i], r.to[i]});
    return cells;
  }();
  return kTable;
}

class SessionTable : public ::testing::TestWithParam<size_t> {};

TEST_P(SessionTable, Cell) {
  // Each cell gets its own module, so no state leaks between cells; the assert on the start state
  // makes a bad setup fail before the call under test is blamed.
  const Cell& cell = table()[GetParam()];
  Module m;
  m.initialize();
  enter(m, cell.from);
  ASSERT_EQ(observe(m), cell.from);
  EXPECT_EQ(perform(m, cell.call), cell.rv);
  EXPECT_EQ(observe(m), cell.to);
}

INSTANTIATE_TEST_SUITE_P(AllCells, SessionTable, ::testing::Range<size_t>(0, 42));

class Sessions : public ::testing::Test {
 protected:
  void SetUp() override { m.initialize(); }
  Module m;
};

TEST_F(Sessions, OpenSessionChecks) {
  CK_SESSION_HANDLE h = 0;
  EXPECT_EQ(m->C_OpenSession(2, CKF_SERIAL_SESSION, nullptr, nullptr, &h), CKR_SLOT_ID_INVALID);
  // Without CKF_SERIAL_SESSION the open is refused even though the read/write bit is set.
  EXPECT_EQ(m->C_OpenSession(1, CKF_RW_SESSION, nullptr, nullptr, &h),
            CKR_SESSION_PARALLEL_NOT_SUPPORTED);
  EXPECT_EQ(m->C_OpenSession(1, CKF_SERIAL_SESSION, nullptr, nullptr, nullptr),
            CKR_ARGUMENTS_BAD);
  EXPECT_EQ(h, 0u);
  // Other flag bits are ignored.
  ASSERT_EQ(m->C_OpenSession(1, 0xFF00 | CKF_SERIAL_SESSION, nullptr, nullptr, &h), CKR_OK);
  // The handle is 1, the only one the other session calls accept.
  EXPECT_EQ(h, 1u);
  EXPECT_EQ(observe(m), 0);
}

TEST_F(Sessions, HandleMustBeOne) {
  m.open_session();
  CK_SESSION_INFO info;
  EXPECT_EQ(m->C_GetSessionInfo(2, &info), CKR_SESSION_HANDLE_INVALID);
  EXPECT_EQ(m->C_GetSessionInfo(1, nullptr), CKR_ARGUMENTS_BAD);
  EXPECT_EQ(m->C_Login(0, CKU_USER, nullptr, 0), CKR_SESSION_HANDLE_INVALID);
  EXPECT_EQ(m->C_Logout(7), CKR_SESSION_HANDLE_INVALID);
  // C_CloseAllSessions takes a slot ID, so 2 is checked as a slot rather than a session.
  EXPECT_EQ(m->C_CloseAllSessions(2), CKR_SLOT_ID_INVALID);
  // C_CloseSession takes any handle and leaves session 1 usable.
  EXPECT_EQ(m->C_CloseSession(99), CKR_OK);
  EXPECT_EQ(observe(m), 0);
}

TEST_F(Sessions, LoginUserTypeAndPin) {
  m.open_session();
  EXPECT_EQ(m->C_Login(1, CKU_CONTEXT_SPECIFIC, nullptr, 0), CKR_USER_TYPE_INVALID);
  EXPECT_EQ(m->C_Login(1, 77, nullptr, 0), CKR_USER_TYPE_INVALID);
  // The default open_session gives state 2, and the refused logins leave it there.
  EXPECT_EQ(observe(m), 2);
  CK_UTF8CHAR pin[] = "anything at all";
  EXPECT_EQ(m->C_Login(1, CKU_USER, pin, 3), CKR_OK);
  EXPECT_EQ(m->C_Logout(1), CKR_OK);
  // The table shows Logout leaving the user state in place, so a second user login is refused.
  EXPECT_EQ(m->C_Login(1, CKU_USER, nullptr, 0), CKR_USER_ALREADY_LOGGED_IN);
}

TEST_F(Sessions, OperationState) {
  CK_ULONG len = 0;
  CK_BYTE buf[300];
  // With no session open the handle check comes first, even for a plain length query.
  EXPECT_EQ(m->C_GetOperationState(1, nullptr, &len), CKR_SESSION_HANDLE_INVALID);
  m.open_session();
  EXPECT_EQ(m->C_GetOperationState(1, buf, nullptr), CKR_ARGUMENTS_BAD);
  ASSERT_EQ(m->C_GetOperationState(1, nullptr, &len), CKR_OK);
  EXPECT_EQ(len, 256u);
  len = 255;
  std::fill(std::begin(buf), std::end(buf), 0xEE);
  EXPECT_EQ(m->C_GetOperationState(1, buf, &len), CKR_BUFFER_TOO_SMALL);
  // In the strict profile a too-small length stays as given and nothing is written to the buffer.
  EXPECT_EQ(len, 255u);
  EXPECT_EQ(buf[0], 0xEE);
  len = 300;
  ASSERT_EQ(m->C_GetOperationState(1, buf, &len), CKR_OK);
  EXPECT_EQ(len, 256u);
  // The state is 256 bytes of 0x01; buf[256] still holds the fill, so no more than 256 bytes are
  // written.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 256), std::string(256, '\x01'));
  EXPECT_EQ(buf[256], 0xEE);

  EXPECT_EQ(m->C_SetOperationState(1, buf, 256, 0, 0), CKR_OK);
  EXPECT_EQ(m->C_SetOperationState(1, buf, 255, 0, 0), CKR_ARGUMENTS_BAD);
  EXPECT_EQ(m->C_SetOperationState(1, nullptr, 256, 0, 0), CKR_ARGUMENTS_BAD);
  EXPECT_EQ(m->C_SetOperationState(2, buf, 256, 0, 0), CKR_SESSION_HANDLE_INVALID);
}

TEST_F(Sessions, LegacyParallelCalls) {
  EXPECT_EQ(m->C_GetFunctionStatus(1), CKR_SESSION_HANDLE_INVALID);
  EXPECT_EQ(m->C_CancelFunction(1), CKR_SESSION_HANDLE_INVALID);
  m.open_session();
  // Only the open session's handle gets CKR_FUNCTION_NOT_PARALLEL; any other handle is still
  // invalid.
  EXPECT_EQ(m->C_GetFunctionStatus(1), CKR_FUNCTION_NOT_PARALLEL);
  EXPECT_EQ(m->C_CancelFunction(1), CKR_FUNCTION_NOT_PARALLEL);
  EXPECT_EQ(m->C_GetFunctionStatus(2), CKR_SESSION_HANDLE_INVALID);
  EXPECT_EQ(m->C_CancelFunction(2), CKR_SESSION_HANDLE_INVALID);
}

}  // namespace
