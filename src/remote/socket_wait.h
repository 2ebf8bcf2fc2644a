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

// Repeats a non-blocking state-machine call on bio (BIO_do_connect and
// BIO_do_handshake are the same call) until it is done, it fails, or the
// time limit passes. Answers the call's last result; a time-out answers 0,
// the failure result, so that it is reported as a failure of the step it
// stopped.
long drive(BIO* bio, std::chrono::seconds limit);
