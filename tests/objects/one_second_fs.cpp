/*
 * Builds, in the constructor, a private mount namespace, a temporary directory and an 8 MiB ext4
 * image made by MKFS_EXT4, loop-mounted at dir/fs. Each failing step stores a reason in why_ and
 * returns with point_ still empty. The destructor detaches the mount and deletes the directory.
 */
#include "one_second_fs.h"

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

OneSecondFs::OneSecondFs() {
  if (geteuid() != 0) {
    why_ = "mounting a loop device takes root";
    return;
  }
  // Marking / private recursively keeps the loop mount from spreading to the host's namespace.
  if (unshare(CLONE_NEWNS) != 0 ||
      mount("none", "/", "none", MS_REC | MS_PRIVATE, nullptr) != 0) {
    why_ = std::string("private mount namespace: ") + std::strerror(errno);
    return;
  }
  std::string dir = (fs::temp_directory_path() / "ombrelin-coarse-XXXXXX").string();
  if (mkdtemp(dir.data()) == nullptr) {
    why_ = "mkdtemp";
    return;
  }
  dir_ = dir;
  const std::string image = dir_ + "/fs.img";
  const std::string point = dir_ + "/fs";
  fs::create_directory(point);
  // The image is unlinked once mounted: the loop device holds it until the
  // file system is unmounted.
  const std::string command = "truncate -s 8M " + image + " && " MKFS_EXT4 " -q -F -I 128 " +
                              image + " >/dev/null 2>&1 && mount -o loop " + image + " " + point;
  const int rc = std::system(command.c_str());
  // The image is removed whether or not the command succeeded.
  fs::remove(image);
  if (rc != 0) {
    why_ = "making and mounting the file system failed: " + command;
    return;
  }
  point_ = point;
}

OneSecondFs::~OneSecondFs() {
  // MNT_DETACH unmounts even while files on it are still open.
  if (!point_.empty()) umount2(point_.c_str(), MNT_DETACH);
  std::error_code ignored;
  if (!dir_.empty()) fs::remove_all(dir_, ignored);
}
