/*
 * Tells whether a running application holds a profile directory. The kernel is asked for a
 * conflicting fcntl lock on .parentlock, and the "lock" link's process number is consulted only
 * when .parentlock cannot be opened. Each helper answers a process number, 0 for none, which
 * profile_in_use turns into a message.
 */
#include "profile_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string held_by(long pid) {
  return "in use by a running application (process " + std::to_string(pid) + ")";
}

// The process holding a conflicting fcntl lock on path; 0 when none does,
// -1 when the file cannot be opened.
long fcntl_lock_holder(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct flock probe = {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  const int rc = fcntl(fd, F_GETLK, &probe);
  close(fd);
  // F_GETLK leaves l_type F_UNLCK when nothing would block a write lock over the whole file, and
  // otherwise fills l_pid; a failed call counts as no holder.
  return rc == 0 && probe.l_type != F_UNLCK ? static_cast<long>(probe.l_pid) : 0;
}

// The process a "lock" link names when it is alive; 0 otherwise.
long live_link_holder(const std::string& path) {
  std::error_code error;
  const std::string target = fs::read_symlink(path, error).string();
  const auto plus = target.rfind(":+");
  if (error || plus == std::string::npos) return 0;
  const std::string digits = target.substr(plus + 2);
  if (digits.empty() || digits.size() > 9 ||
      digits.find_first_not_of("0123456789") != std::string::npos)
    return 0;
  const long pid = std::stol(digits);
  if (pid <= 0 || pid == static_cast<long>(getpid())) return 0;
  // EPERM still means the process exists.
  return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM ? pid : 0;
}

}  // namespace

std::string profile_in_use(const std::string& dir) {
  const long holder = fcntl_lock_holder(dir + "/.parentlock");
  if (holder > 0) return held_by(holder);
  if (holder == 0) return "";
  const long linked = live_link_holder(dir + "/lock");
  return linked > 0 ? held_by(linked) : "";
}
