// Whether a Firefox or Thunderbird profile is open in a running
// application, which would overwrite what another program writes into its
// NSS database.
#pragma once

#include <string>

// Empty when no running application holds the profile at dir; otherwise
// what holds it, e.g. "in use by a running application (process 4242)".
//
// A running Firefox or Thunderbird holds an fcntl write lock on the
// profile's .parentlock and leaves a "lock" symbolic link whose target is
// "ADDRESS:+PID". The link outlives the application, so it alone proves
// nothing: when .parentlock exists its lock decides; only without it does
// a link naming a live process count.
std::string profile_in_use(const std::string& dir);
