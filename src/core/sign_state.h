// What the sign operation (operation 5, or 11 joined to an encryption) is
// made over: the mechanism C_SignInit chose and the data C_SignUpdate has
// given since. Mechanisms that sign the data as given (CKM_RSA_PKCS,
// CKM_RSA_PKCS_PSS) gather it, bounded; the hash-and-sign mechanisms feed
// a running digest, so that memory does not grow with the data.
//
// Released when the operation ends, when the session closes, and by the
// next C_SignInit; C_Finalize keeps it with the operation. Callers hold the
// state lock.
#pragma once

#include <string>

#include "pkcs11/cryptoki.h"

// Starts the state for a signature with mechanism (one C_SignInit accepts),
// replacing any earlier one. CKR_HOST_MEMORY or CKR_FUNCTION_FAILED (logged)
// when OpenSSL cannot provide the hash; nothing is kept then.
CK_RV sign_state_begin(CK_MECHANISM_TYPE mechanism);

// The single-part data's own check: data signed as given may not pass the
// bound (CKR_DATA_LEN_RANGE, logged); data hashed here has no bound.
CK_RV sign_check_data(CK_ULONG length);

// The gathered data's own check before a signature is made of it: a
// mechanism that signs the data as given must have been given some
// (CKR_DATA_LEN_RANGE), as C_Sign must be given some.
CK_RV sign_check_gathered();

// Adds a part. CKR_DATA_LEN_RANGE (logged) when the data gathered would pass
// the bound; the part is not added then.
CK_RV sign_state_add(const CK_BYTE* part, CK_ULONG length);

// What the service is asked to sign for data, as one call's whole data: the
// data itself, its DigestInfo (hash-and-sign with PKCS #1 v1.5) or its
// digest (hash-and-sign with RSA-PSS).
CK_RV sign_challenge_of(const CK_BYTE* data, CK_ULONG length, std::string& challenge);

// The same for everything added since sign_state_begin; the state stays as
// it was, for a call that may yet be repeated.
CK_RV sign_gathered_challenge(std::string& challenge);

void sign_state_release();
