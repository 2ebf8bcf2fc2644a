#include "core/digest_state.h"

namespace {

// Made on first use, always after C_Initialize has set OpenSSL up: at exit
// it is then destroyed before OpenSSL's own clean-up, registered earlier,
// has taken the digest's provider away.
RunningDigest& running() {
  static RunningDigest digest;
  return digest;
}

}  // namespace

CK_RV digest_begin(const HashRow& hash) { return running().begin(hash); }

void digest_add(const CK_BYTE* data, CK_ULONG len) { running().add(data, len); }

const HashRow* digest_hash() { return running().hash(); }

std::size_t digest_length() { return running().length(); }

CK_RV digest_finish(DigestValue& out) { return running().finish(out); }

void digest_release() { running().release(); }
