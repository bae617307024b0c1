// The POSIX serial port over real ptys: open errors, line settings, quiet reads without
// spinning, hang-ups, and writes into a full buffer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/serial_port.h"
#include "tests/support/cpu_time.h"
#include "tests/support/pty.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using zentor::IoStatus;
using zentor::OpenError;
using zentor::OpenSerialPort;
using testsupport::RawTty;
using testsupport::Seconds;
using testsupport::TestPty;
using testsupport::ThreadCpuSeconds;

TEST(SerialOpen, ReportsWhyAPortCannotBeOpened) {
  TestPty pty;
  ASSERT_FALSE(pty.path.empty());
  // Another open file description holds the lock, as another program would.
  const int holder = ::open(pty.path.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);

  auto busy = OpenSerialPort(pty.path);
  EXPECT_EQ(busy.port, nullptr);
  EXPECT_EQ(busy.error, OpenError::Busy);
  EXPECT_EQ(busy.reason, "busy: held by another program");
  ::close(holder);

  auto missing = OpenSerialPort("/dev/zentor-no-such-port");
  EXPECT_EQ(missing.port, nullptr);
  EXPECT_EQ(missing.error, OpenError::NotFound);

  auto free = OpenSerialPort(pty.path);
  ASSERT_NE(free.port, nullptr);
  EXPECT_EQ(free.error, OpenError::None);
  // While we hold it, a second open is refused.
  EXPECT_EQ(OpenSerialPort(pty.path).error, OpenError::Busy);
  free.port.reset();
  EXPECT_NE(OpenSerialPort(pty.path).port, nullptr) << "closing must release the port";
}

TEST(SerialLine, IsRaw115200WithoutFlowControl) {
  TestPty pty;
  auto opened = OpenSerialPort(pty.path);
  ASSERT_NE(opened.port, nullptr);
  termios tio{};
  ASSERT_EQ(tcgetattr(pty.slave, &tio), 0);  // the settings belong to the tty, not the fd
  EXPECT_EQ(cfgetospeed(&tio), B115200);
  EXPECT_EQ(cfgetispeed(&tio), B115200);
  EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
  EXPECT_EQ(tio.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
  EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | IXANY | ICRNL | INLCR | ISTRIP), 0u);
  EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  EXPECT_EQ(tio.c_oflag & OPOST, 0u);

  // Bytes a cooked line would translate, swallow or act on cross unchanged both ways.
  const std::vector<std::uint8_t> touchy = {0x0D, 0x0A, 0x03, 0x04, 0x11, 0x13, 0x1A, 0x7F,
                                            0x00, 0xFF, 0x02, 0x1C};
  auto w = opened.port->Write(touchy.data(), touchy.size(), 500ms);
  ASSERT_EQ(w.status, IoStatus::Ok);
  EXPECT_EQ(pty.ReadMaster(touchy.size()), touchy);

  ASSERT_EQ(::write(pty.master, touchy.data(), touchy.size()), static_cast<ssize_t>(touchy.size()));
  std::vector<std::uint8_t> got;
  while (got.size() < touchy.size()) {
    std::uint8_t buf[64];
    auto r = opened.port->Read(buf, sizeof buf, 1000ms);
    ASSERT_EQ(r.status, IoStatus::Ok);
    if (r.count == 0) break;
    got.insert(got.end(), buf, buf + r.count);
  }
  EXPECT_EQ(got, touchy);
}

TEST(SerialRead, QuietLineWaitsWithoutSpinningAndReturnsNothing) {
  TestPty pty;
  auto opened = OpenSerialPort(pty.path);
  ASSERT_NE(opened.port, nullptr);
  std::uint8_t b = 0;

  auto instant = opened.port->Read(&b, 1, 0ms);
  EXPECT_EQ(instant.status, IoStatus::Ok);
  EXPECT_EQ(instant.count, 0u);

  const double cpuBefore = ThreadCpuSeconds();
  const auto start = Clock::now();
  auto quiet = opened.port->Read(&b, 1, 600ms);
  const double elapsed = Seconds(Clock::now() - start);
  const double cpu = ThreadCpuSeconds() - cpuBefore;
  EXPECT_EQ(quiet.status, IoStatus::Ok);
  EXPECT_EQ(quiet.count, 0u);
  EXPECT_GE(elapsed, 0.55) << "a quiet read must wait for its time-out";
  EXPECT_LT(cpu, elapsed * 0.25) << "waiting must not burn CPU (cpu " << cpu << " s)";
}

TEST(SerialRead, HangUpEndsTheWaitAtOnce) {
  TestPty pty;
  auto opened = OpenSerialPort(pty.path);
  ASSERT_NE(opened.port, nullptr);
  // Bytes sent before the hang-up are still delivered; then the hang-up is reported.
  const std::uint8_t last[] = {0x02, 0xF0};
  ASSERT_EQ(::write(pty.master, last, 2), 2);
  std::uint8_t buf[16];
  auto first = opened.port->Read(buf, sizeof buf, 1000ms);
  ASSERT_EQ(first.status, IoStatus::Ok);
  EXPECT_EQ(first.count, 2u);

  pty.CloseSlave();  // only the port keeps the device side open now
  pty.CloseMaster();
  const auto start = Clock::now();
  auto r = opened.port->Read(buf, sizeof buf, 5000ms);
  EXPECT_EQ(r.status, IoStatus::HangUp);
  EXPECT_LT(Seconds(Clock::now() - start), 2.5) << "a hang-up must not wait for the time-out";
  // Asking again keeps saying so instead of reporting a quiet line.
  EXPECT_EQ(opened.port->Read(buf, sizeof buf, 100ms).status, IoStatus::HangUp);
  const std::uint8_t x = 0x10;
  EXPECT_EQ(opened.port->Write(&x, 1, 100ms).status, IoStatus::HangUp);
}

// Fills the pty's buffer towards the device from a second handle, as a device that has
// stopped reading leaves it. Returns the number of bytes that went in.
std::size_t FillTowardsDevice(const std::string& path) {
  RawTty tty(path);
  return tty.ok() ? tty.FillUntilFull() : 0;
}

TEST(SerialWrite, AFullBufferTimesOutWithinTheTimeout) {
  TestPty pty;
  auto opened = OpenSerialPort(pty.path);
  ASSERT_NE(opened.port, nullptr);
  ASSERT_GT(FillTowardsDevice(pty.path), 0u);

  const std::vector<std::uint8_t> frame(600, 0xAA);
  const double cpuBefore = ThreadCpuSeconds();
  const auto start = Clock::now();
  auto r = opened.port->Write(frame.data(), frame.size(), 400ms);
  const double elapsed = Seconds(Clock::now() - start);
  EXPECT_EQ(r.status, IoStatus::Timeout);
  EXPECT_LT(r.count, frame.size());
  EXPECT_GE(elapsed, 0.35);
  EXPECT_LT(elapsed, 3.0) << "the write must give up at its time-out";
  EXPECT_LT(ThreadCpuSeconds() - cpuBefore, elapsed * 0.25) << "no busy wait for room";
}

TEST(SerialWrite, PartialWritesAreContinuedUntilAllIsOut) {
  TestPty pty;
  auto opened = OpenSerialPort(pty.path);
  ASSERT_NE(opened.port, nullptr);
  const std::size_t filled = FillTowardsDevice(pty.path);
  ASSERT_GT(filled, 0u);

  std::vector<std::uint8_t> frame(5000);
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>(i * 7);
  // The device drains the line while the write runs; room comes back a piece at a time,
  // so the write goes out in several pieces.
  std::vector<std::uint8_t> received;
  std::thread device([&] { received = pty.ReadMaster(filled + frame.size()); });
  auto r = opened.port->Write(frame.data(), frame.size(), 5000ms);
  device.join();
  EXPECT_EQ(r.status, IoStatus::Ok);
  EXPECT_EQ(r.count, frame.size());
  ASSERT_EQ(received.size(), filled + frame.size());
  EXPECT_TRUE(std::equal(frame.begin(), frame.end(), received.begin() + filled));
}

}  // namespace
