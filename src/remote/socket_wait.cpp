/*
 * Bounds non-blocking BIO work by a deadline: drive repeats a handshake step, and wait_for_retry
 * polls the BIO's socket in between.
 */
#include "remote/socket_wait.h"

#include <poll.h>

#include <cerrno>

long drive(BIO* bio, std::chrono::seconds limit) {
  const Deadline deadline = deadline_after(limit);
  for (;;) {
    const long result = BIO_do_handshake(bio);
    if (result > 0 || !BIO_should_retry(bio)) return result;
    if (!wait_for_retry(bio, deadline)) return 0;
  }
}

bool wait_for_retry(BIO* bio, Deadline deadline) {
  int fd = -1;
  if (BIO_get_fd(bio, &fd) <= 0 || fd < 0) return false;
  pollfd entry{};
  entry.fd = fd;
  entry.events = BIO_should_read(bio) ? POLLIN : POLLOUT;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Truncation to whole milliseconds makes less than 1 ms left count as expired, so poll never
    // gets a zero or negative timeout.
    if (left.count() <= 0) return false;
    const int ready = poll(&entry, 1, static_cast<int>(left.count()));
    if (ready > 0) return true;  // errors and hang-ups too: the next call sees them
    if (ready == 0) return false;
    // An interrupted poll loops and recomputes what is left of the deadline; any other error gives
    // up.
    if (errno != EINTR) return false;
  }
}
