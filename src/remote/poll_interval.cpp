// Two seconds in every module that is deployed. The test build also links a
// second module from this one unit compiled with a shorter interval, so that
// tests of what the replies do need not wait for the user's pace.
#include "remote/poll_interval.h"

#ifndef OMBRELIN_POLL_INTERVAL_MS
#define OMBRELIN_POLL_INTERVAL_MS 2000
#endif

std::chrono::milliseconds poll_interval() {
  return std::chrono::milliseconds(OMBRELIN_POLL_INTERVAL_MS);
}
