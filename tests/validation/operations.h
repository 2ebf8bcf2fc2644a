// Driving and observing the operation state through the function table.
// The active operation is not visible from outside; it is observed by
// probing: for each value 2..12 one continuation call answers
// CKR_ARGUMENTS_BAD (given a NULL length pointer) when that value is active
// and CKR_OPERATION_NOT_INITIALIZED otherwise, changing nothing either way.
#pragma once

#include <vector>

#include "support/module.h"

// Every entry point that starts, continues or finishes an operation (object
// search and C_Sign aside).
enum class Call {
  EncryptInit, DecryptInit, DigestInit, VerifyInit, VerifyRecoverInit, SignInit,
  SignRecoverInit, Encrypt, EncryptUpdate, EncryptFinal, Decrypt, DecryptUpdate,
  DecryptFinal, Digest, DigestUpdate, DigestKey, DigestFinal, Verify, VerifyUpdate,
  VerifyFinal, VerifyRecover, SignUpdate, SignFinal, SignRecover, DigestEncryptUpdate,
  DecryptDigestUpdate, SignEncryptUpdate, DecryptVerifyUpdate,
};

const std::vector<Call>& all_calls();
const char* name(Call call);
bool is_init(Call call);

// Performs the call with valid arguments and room for any output.
CK_RV perform(Module& m, Call call, CK_SESSION_HANDLE session = 1);

// Brings a module with session 1 open and no operation into the given
// operation (0, 2..12) with Init calls.
void enter(Module& m, int operation);

// The active operation; 0 when none of 2..12 is (1 is not probed: object
// search is entered by no test here).
int observe(Module& m);

constexpr CK_OBJECT_HANDLE kSignKey = 0x80000001UL;
