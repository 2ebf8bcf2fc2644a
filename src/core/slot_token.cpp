// Slot, token and mechanism information, and the token-administration calls.
#include <cstring>

#include "core/mechanisms.h"
#include "core/module_state.h"
#include "core/text_fields.h"

namespace {

// Both bounds are inclusive and serve C_GetTokenInfo's reported range as well as C_SetPIN's
// checks: a PIN of 4 or 256 bytes passes, 3 or 257 bytes gives CKR_PIN_LEN_RANGE.
constexpr CK_ULONG kMinPinLen = 4;
constexpr CK_ULONG kMaxPinLen = 256;

bool pin_length_ok(CK_ULONG len) { return len >= kMinPinLen && len <= kMaxPinLen; }

}  // namespace

// tokenPresent is not read, since the single slot always holds its token. With a null list only
// the count 1 is reported; with a list but *pulCount of 0, buffer_too_small gets the needed count
// 1 and nothing is written.
extern "C" CK_RV C_GetSlotList(CK_BBOOL /*tokenPresent*/, CK_SLOT_ID_PTR pSlotList,
                               CK_ULONG_PTR pulCount) {
  return locked_entry([&]() -> CK_RV {
    if (CK_RV rv = require_initialized(); rv != CKR_OK) return rv;
    if (pulCount == nullptr) return CKR_ARGUMENTS_BAD;
    if (pSlotList != nullptr) {
      if (*pulCount == 0) return buffer_too_small(pulCount, 1);
      pSlotList[0] = kSlotId;
    }
    *pulCount = 1;
    return CKR_OK;
  });
}

extern "C" CK_RV C_GetSlotInfo(CK_SLOT_ID slotID, CK_SLOT_INFO_PTR pInfo) {
  return locked_entry([&]() -> CK_RV {
    if (CK_RV rv = require_initialized(); rv != CKR_OK) return rv;
    if (CK_RV rv = require_slot(slotID); rv != CKR_OK) return rv;
    if (pInfo == nullptr) return CKR_ARGUMENTS_BAD;
    fill_text(pInfo->slotDescription, "Slot Ombrelin");
    fill_text(pInfo->manufacturerID, "TARVEN");
    pInfo->flags = CKF_TOKEN_PRESENT | CKF_REMOVABLE_DEVICE | CKF_HW_SLOT;
    pInfo->hardwareVersion = {1, 0};
    pInfo->firmwareVersion = {1, 0};
    return CKR_OK;
  });
}

extern "C" CK_RV C_GetTokenInfo(CK_SLOT_ID slotID, CK_TOKEN_INFO_PTR pInfo) {
  return locked_entry([&]() -> CK_RV {
    if (CK_RV rv = require_initialized(); rv != CKR_OK) return rv;
    if (CK_RV rv = require_slot(slotID); rv != CKR_OK) return rv;
    if (pInfo == nullptr) return CKR_ARGUMENTS_BAD;
    // The session count comes from one flag, so it is only 0 or 1, and the same number is given as
    // both the total and the read-write count.
    const CK_ULONG sessions = lumavault_session_opened ? 1 : 0;
    fill_text(pInfo->label, "Ombrelin");
    fill_text(pInfo->manufacturerID, "TARVEN");
    // The model fills its 16 bytes exactly, ending in a blank, with no
    // terminator.
    std::memcpy(pInfo->model, "TARVEN Ombrelin ", sizeof pInfo->model);
    fill_text(pInfo->serialNumber, "1");
    // CKF_PROTECTED_AUTHENTICATION_PATH tells applications, as the standard defines it, that
    // C_Login takes no PIN through the library.
    pInfo->flags = CKF_WRITE_PROTECTED | CKF_USER_PIN_INITIALIZED |
                   CKF_PROTECTED_AUTHENTICATION_PATH | CKF_TOKEN_INITIALIZED;
    pInfo->ulMaxSessionCount = CK_UNAVAILABLE_INFORMATION;
    pInfo->ulSessionCount = sessions;
    pInfo->ulMaxRwSessionCount = CK_UNAVAILABLE_INFORMATION;
    pInfo->ulRwSessionCount = sessions;
    pInfo->ulMaxPinLen = kMaxPinLen;
    pInfo->ulMinPinLen = kMinPinLen;
    // Fixed memory figures, with nothing reported free.
    pInfo->ulTotalPublicMemory = 0xF000;
    pInfo->ulFreePublicMemory = 0;
    pInfo->ulTotalPrivateMemory = 0xF000;
    pInfo->ulFreePrivateMemory = 0;
    pInfo->hardwareVersion = {1, 0};
    pInfo->firmwareVersion = {1, 0};
    // CKF_CLOCK_ON_TOKEN is not in the flags, so by the standard utcTime carries no meaning and is
    // zeroed.
    std::memset(pInfo->utcTime, 0, sizeof pInfo->utcTime);
    return CKR_OK;
  });
}

extern "C" CK_RV C_GetMechanismList(CK_SLOT_ID slotID, CK_MECHANISM_TYPE_PTR pMechanismList,
                                    CK_ULONG_PTR pulCount) {
  return locked_entry([&]() -> CK_RV {
    if (CK_RV rv = require_initialized(); rv != CKR_OK) return rv;
    if (CK_RV rv = require_slot(slotID); rv != CKR_OK) return rv;
    if (pulCount == nullptr) return CKR_ARGUMENTS_BAD;
    // The listed array and the info array are separate: this call copies listed_count entries of
    // listed, while C_GetMechanismInfo searches info.
    const MechanismTable& table = mechanism_table();
    const CK_ULONG count = table.listed_count;
    if (pMechanismList != nullptr) {
      // When the buffer is too short, no entry is written and the needed count goes back through
      // buffer_too_small.
      if (*pulCount < count) return buffer_too_small(pulCount, count);
      std::memcpy(pMechanismList, table.listed, count * sizeof(CK_MECHANISM_TYPE));
    }
    *pulCount = count;
    return CKR_OK;
  });
}

extern "C" CK_RV C_GetMechanismInfo(CK_SLOT_ID slotID, CK_MECHANISM_TYPE type,
                                    CK_MECHANISM_INFO_PTR pInfo) {
  return locked_entry([&]() -> CK_RV {
    if (CK_RV rv = require_initialized(); rv != CKR_OK) return rv;
    if (CK_RV rv = require_slot(slotID); rv != CKR_OK) return rv;
    if (pInfo == nullptr) return CKR_ARGUMENTS_BAD;
    const MechanismTable& table = mechanism_table();
    // A linear search where the first entry of the type wins; an unknown type leaves *pInfo
    // untouched and gives CKR_MECHANISM_INVALID.
    for (std::size_t i = 0; i < table.info_count; ++i) {
      if (table.info[i].type == type) {
        *pInfo = table.info[i].info;
        return CKR_OK;
      }
    }
    return CKR_MECHANISM_INVALID;
  });
}

// Accepted and ignored: the token is write-protected and keeps no PIN.
extern "C" CK_RV C_InitToken(CK_SLOT_ID slotID, CK_UTF8CHAR_PTR /*pPin*/,
                             CK_ULONG /*ulPinLen*/, CK_UTF8CHAR_PTR pLabel) {
  return locked_entry([&]() -> CK_RV {
    if (CK_RV rv = require_initialized(); rv != CKR_OK) return rv;
    if (CK_RV rv = require_slot(slotID); rv != CKR_OK) return rv;
    // The PIN is never looked at, not even for null; only the label pointer and an open session
    // can refuse the call.
    if (pLabel == nullptr) return CKR_ARGUMENTS_BAD;
    if (lumavault_session_opened) return CKR_SESSION_EXISTS;
    return CKR_OK;
  });
}

extern "C" CK_RV C_InitPIN(CK_SESSION_HANDLE hSession, CK_UTF8CHAR_PTR /*pPin*/,
                           CK_ULONG /*ulPinLen*/) {
  return locked_entry([&]() -> CK_RV {
    if (CK_RV rv = require_initialized(); rv != CKR_OK) return rv;
    if (CK_RV rv = require_session(hSession); rv != CKR_OK) return rv;
    // Success needs the session to be in the security officer's read-write state; the PIN is never
    // read and nothing is stored.
    if (lumavault_session_state != CKS_RW_SO_FUNCTIONS) return CKR_USER_NOT_LOGGED_IN;
    return CKR_OK;
  });
}

extern "C" CK_RV C_SetPIN(CK_SESSION_HANDLE hSession, CK_UTF8CHAR_PTR pOldPin,
                          CK_ULONG ulOldLen, CK_UTF8CHAR_PTR pNewPin, CK_ULONG ulNewLen) {
  return locked_entry([&]() -> CK_RV {
    if (CK_RV rv = require_initialized(); rv != CKR_OK) return rv;
    if (CK_RV rv = require_session(hSession); rv != CKR_OK) return rv;
    // Relies on the standard ordering of CKS_ values, in which the two read-only states come below
    // CKS_RW_PUBLIC_SESSION. Each PIN is checked for null and then for length, the old one before
    // the new one, and success changes nothing.
    if (lumavault_session_state < CKS_RW_PUBLIC_SESSION) return CKR_SESSION_READ_ONLY;
    if (pOldPin == nullptr) return CKR_ARGUMENTS_BAD;
    if (!pin_length_ok(ulOldLen)) return CKR_PIN_LEN_RANGE;
    if (pNewPin == nullptr) return CKR_ARGUMENTS_BAD;
    if (!pin_length_ok(ulNewLen)) return CKR_PIN_LEN_RANGE;
    return CKR_OK;
  });
}

// Never blocks, also without CKF_DONT_BLOCK: the one token never changes.
extern "C" CK_RV C_WaitForSlotEvent(CK_FLAGS flags, CK_SLOT_ID_PTR pSlot,
                                    CK_VOID_PTR pReserved) {
  return locked_entry([&]() -> CK_RV {
    if (CK_RV rv = require_initialized(); rv != CKR_OK) return rv;
    // CKF_DONT_BLOCK is the only defined flag, so any flags value above it carries another bit and
    // is refused. A valid call still gets CKR_NO_EVENT, and *pSlot is never written.
    if (pReserved != nullptr || pSlot == nullptr || flags > CKF_DONT_BLOCK)
      return CKR_ARGUMENTS_BAD;
    return CKR_NO_EVENT;
  });
}
