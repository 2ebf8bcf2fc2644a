#include "support/test_network.h"

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>

namespace {

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error("test network: " + what + ": " + std::strerror(errno));
}

void write_proc(const std::string& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  if (!out.flush()) fail("writing " + path);
}

void bring_up_loopback() {
  const int s = socket(AF_INET, SOCK_DGRAM, 0);
  if (s < 0) fail("socket");
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  bool up = ioctl(s, SIOCGIFFLAGS, &request) == 0;
  if (up && !(request.ifr_flags & IFF_UP)) {
    request.ifr_flags |= IFF_UP;
    up = ioctl(s, SIOCSIFFLAGS, &request) == 0;
  }
  close(s);
  if (!up && std::system("ip link set lo up") != 0) fail("bringing up lo");
}

}  // namespace

void enter_test_network() {
  static bool entered = false;
  if (entered) return;
  const uid_t uid = geteuid();
  const gid_t gid = getegid();
  // Without root, a user namespace gives the rights the others need.
  const int flags = CLONE_NEWNET | CLONE_NEWNS | (uid == 0 ? 0 : CLONE_NEWUSER);
  if (unshare(flags) != 0) fail("unshare");
  if (uid != 0) {
    write_proc("/proc/self/setgroups", "deny");
    write_proc("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
    write_proc("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
  }
  // Private first, so that the hosts file mounted below stays in here. The
  // kernel ignores the file system type of both; it is named anyway, since
  // valgrind takes a null one for a bad pointer.
  if (mount("none", "/", "none", MS_REC | MS_PRIVATE, nullptr) != 0) fail("making / private");
  if (mount(OMBRELIN_TEST_HOSTS_FILE, "/etc/hosts", "none", MS_BIND, nullptr) != 0)
    fail("mounting the hosts file");
  bring_up_loopback();
  entered = true;
}
