#include "core/sign_state.h"

#include <limits>

#include "core/hashes.h"
#include "core/log.h"
#include "core/running_digest.h"

namespace {

// The service signs digests and DigestInfo structures, a few dozen bytes.
// The bound keeps a wild length from turning into gigabytes of request,
// far above any data an RSA key could sign.
constexpr CK_ULONG kMaxChallengeLength = 64 * 1024;

struct SignData {
  const HashSignRow* hashing = nullptr;  // null: the data is signed as given
  std::string gathered;
};

SignData& state() {
  static SignData data;
  return data;
}

// Made on first use, always after C_Initialize has set OpenSSL up: at exit
// it is then destroyed before OpenSSL's own clean-up, registered earlier,
// has taken the digest's provider away.
RunningDigest& running() {
  static RunningDigest digest;
  return digest;
}

CK_RV too_long(CK_ULONG length) {
  Log(("Desafio de " + std::to_string(length) + " bytes excede o limite de " +
       std::to_string(kMaxChallengeLength) + " bytes.")
          .c_str());
  return CKR_DATA_LEN_RANGE;
}

// What is signed for a digest: the digest itself for RSA-PSS, which the
// service pads with the caller's parameters; its DigestInfo for PKCS #1
// v1.5, exactly what an application gives CKM_RSA_PKCS.
std::string challenge_of_digest(const HashSignRow& row, const DigestValue& digest) {
  if (row.pss)
    return std::string(reinterpret_cast<const char*>(digest.bytes.data()), digest.length);
  return digest_info(*hash_row(row.hash), digest.bytes.data());
}

}  // namespace

CK_RV sign_state_begin(CK_MECHANISM_TYPE mechanism) {
  sign_state_release();
  const HashSignRow* row = hash_sign_row(mechanism);
  if (row == nullptr) return CKR_OK;
  if (CK_RV rv = running().begin(*hash_row(row->hash)); rv != CKR_OK) return rv;
  state().hashing = row;
  return CKR_OK;
}

CK_RV sign_check_data(CK_ULONG length) {
  if (state().hashing != nullptr || length <= kMaxChallengeLength) return CKR_OK;
  return too_long(length);
}

CK_RV sign_check_gathered() {
  const SignData& data = state();
  return data.hashing == nullptr && data.gathered.empty() ? CKR_DATA_LEN_RANGE : CKR_OK;
}

CK_RV sign_state_add(const CK_BYTE* part, CK_ULONG length) {
  SignData& data = state();
  if (data.hashing != nullptr) {
    running().add(part, length);
    return CKR_OK;
  }
  const CK_ULONG room = kMaxChallengeLength - data.gathered.size();
  if (length > room) {
    const CK_ULONG max = std::numeric_limits<CK_ULONG>::max();
    return too_long(length > max - data.gathered.size() ? max : data.gathered.size() + length);
  }
  data.gathered.append(reinterpret_cast<const char*>(part), length);
  return CKR_OK;
}

CK_RV sign_challenge_of(const CK_BYTE* data, CK_ULONG length, std::string& challenge) {
  const HashSignRow* row = state().hashing;
  if (row == nullptr) {
    challenge.assign(reinterpret_cast<const char*>(data), length);
    return CKR_OK;
  }
  DigestValue digest{};
  if (CK_RV rv = digest_once(*hash_row(row->hash), data, length, digest); rv != CKR_OK) return rv;
  challenge = challenge_of_digest(*row, digest);
  return CKR_OK;
}

CK_RV sign_gathered_challenge(std::string& challenge) {
  const SignData& data = state();
  if (data.hashing == nullptr) {
    challenge = data.gathered;
    return CKR_OK;
  }
  DigestValue digest{};
  if (CK_RV rv = running().peek(digest); rv != CKR_OK) return rv;
  challenge = challenge_of_digest(*data.hashing, digest);
  return CKR_OK;
}

void sign_state_release() {
  SignData& data = state();
  data.hashing = nullptr;
  std::string().swap(data.gathered);
  running().release();
}
