// What a path may name besides a regular file, made in a test's folder, each with the kind
// that the file writers name when they refuse it: a folder everywhere; where the system has
// them, a FIFO, a bound socket, a device node of the test's own and a link to the FIFO.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include "tests/support/temp_files.h"

namespace testsupport {

struct SpecialFile {
  std::string name;  // for the test's trace
  std::string path;
  std::string kind;  // "a folder", "a FIFO", "a socket", "a character device"
};

class SpecialFiles {
 public:
  explicit SpecialFiles(const TempDir& dir) {
    ok_ = std::filesystem::create_directory(dir / "folder");
    files_.push_back({"folder", dir / "folder", "a folder"});
#ifndef _WIN32
    ok_ = ok_ && ::mkfifo((dir / "fifo").c_str(), 0600) == 0;
    files_.push_back({"FIFO", dir / "fifo", "a FIFO"});
    listener_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = dir / "sock";
    if (socketPath.size() < sizeof address.sun_path) {  // else a long $TMPDIR: no socket
      socketPath.copy(address.sun_path, socketPath.size());
      ok_ = ok_ && ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
      files_.push_back({"socket", socketPath, "a socket"});
    }
    // A node of the test's own with the full device's numbers, never a system one: a writer
    // that replaced it would only spoil the test's folder, one that wrote into it would fail.
    // Making one needs root.
    if (::mknod((dir / "full").c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0) {
      files_.push_back({"device", dir / "full", "a character device"});
    }
    ok_ = ok_ && ::symlink("fifo", (dir / "link-to-fifo").c_str()) == 0;
    files_.push_back({"link to the FIFO", dir / "link-to-fifo", "a FIFO"});
#endif
  }
  ~SpecialFiles() {
#ifndef _WIN32
    if (listener_ >= 0) ::close(listener_);
#endif
  }
  SpecialFiles(const SpecialFiles&) = delete;
  SpecialFiles& operator=(const SpecialFiles&) = delete;

  // False when one that this system has could not be made.
  bool ok() const { return ok_; }
  const std::vector<SpecialFile>& all() const { return files_; }

 private:
  std::vector<SpecialFile> files_;
  int listener_ = -1;
  bool ok_ = true;
};

}  // namespace testsupport
