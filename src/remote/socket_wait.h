// Waiting, within a time limit, for the service connection to be ready
// again after a non-blocking BIO call asked to be retried.
#pragma once

#include <openssl/bio.h>

#include <chrono>

using Deadline = std::chrono::steady_clock::time_point;

inline Deadline deadline_after(std::chrono::seconds limit) {
  return std::chrono::steady_clock::now() + limit;
}

// Waits until bio's socket is ready for what the last call on bio wanted:
// reading, or writing (which also covers a connection in progress). False
// when the deadline passes first, or when bio has no socket to wait on.
bool wait_for_retry(BIO* bio, Deadline deadline);
