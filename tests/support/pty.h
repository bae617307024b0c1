// Raw pseudo-terminals for tests that play the device side of a serial line, or hold a
// port as a second program would. Both ends are raw (no echo, no line editing), or bytes
// such as 0x0D, 0x11 and 0x13 would be eaten or changed on the way.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

using PtyBytes = std::vector<std::uint8_t>;

// Puts an open tty into raw mode.
void MakeRaw(int fd);

// A pty pair made by the test: the code under test opens `path`, the test plays the device
// on `master` (raw, non-blocking). The device side `slave` stays open, so the master sees
// no hang-up between two opens of the path; a test that wants the hang-up closes both.
// Neither descriptor is passed on to programs the test starts.
struct TestPty {
  int master = -1;
  int slave = -1;
  std::string path;  // empty when no pty could be made

  TestPty();
  ~TestPty();
  TestPty(const TestPty&) = delete;
  TestPty& operator=(const TestPty&) = delete;

  void CloseMaster();
  void CloseSlave();
  // What the code under test has written so far, without waiting (at most 4096 bytes).
  PtyBytes Pending() const;
  // Reads from the master until `count` bytes came or `quiet` passed without any.
  PtyBytes ReadMaster(std::size_t count,
                      std::chrono::milliseconds quiet = std::chrono::milliseconds(1000));
};

// A raw, non-blocking handle on an existing tty, opened as another program would open it.
class RawTty {
 public:
  explicit RawTty(const std::string& path);
  ~RawTty();
  RawTty(const RawTty&) = delete;
  RawTty& operator=(const RawTty&) = delete;

  bool ok() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  void Close();
  // Writes all of bytes in one call; false when the line took less.
  bool Write(const PtyBytes& bytes);
  // Sends request and collects exactly `count` reply bytes, or what came before `quiet`
  // passed without any.
  PtyBytes Exchange(const PtyBytes& request, std::size_t count,
                    std::chrono::milliseconds quiet = std::chrono::milliseconds(2000));
  // Writes blocks of 0x55 until the line takes nothing more, as a device that has stopped
  // reading leaves it. Returns the number of bytes that went in.
  std::size_t FillUntilFull();

 private:
  int fd_ = -1;
};

}  // namespace testsupport
