// A file system whose file times have a granularity of one second (ext4
// with 128-byte inodes), so that a file rewritten within the same second
// keeps its modification and change times exactly, whatever the machine's
// own file systems do (recent kernels give a file that was looked at since
// its last change a finer time at the next change).
#pragma once

#include <string>

class OneSecondFs {
 public:
  // Mounts a fresh one in a mount namespace of the calling process's own
  // (once per process: the namespace stays). It takes root, a loop device
  // and mkfs.ext4; without them mount_point() is "" and why() tells.
  OneSecondFs();
  ~OneSecondFs();
  OneSecondFs(const OneSecondFs&) = delete;
  OneSecondFs& operator=(const OneSecondFs&) = delete;

  const std::string& mount_point() const { return point_; }
  const std::string& why() const { return why_; }

 private:
  std::string dir_;
  std::string point_;
  std::string why_;
};
