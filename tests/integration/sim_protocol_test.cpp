// The simulator's replies pinned to bytes worked out by hand, through a raw pty client
// that shares no code with the tool's link, so the simulator and the tool cannot drift
// together.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "sim/sim_device.h"

namespace {

using zentor::sim::Bytes;
using zentor::sim::SimConfig;
using zentor::sim::SimDevice;

// A plain raw-mode handle on the simulator's pty.
class RawClient {
 public:
  // If open fails, fd_ stays negative and the termios calls fail quietly; ok() is how callers find
  // out. Raw mode stops the terminal layer from changing or buffering frame bytes.
  explicit RawClient(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    termios tio{};
    tcgetattr(fd_, &tio);
    cfmakeraw(&tio);
    tcsetattr(fd_, TCSANOW, &tio);
  }
  ~RawClient() { ::close(fd_); }
  bool ok() const { return fd_ >= 0; }

  // Sends request and collects exactly `count` reply bytes (or what came within 2 s).
  Bytes Exchange(const Bytes& request, std::size_t count) {
    // A short write gives an empty reply, which cannot equal any expected reply used in these
    // steps.
    if (::write(fd_, request.data(), request.size()) != static_cast<ssize_t>(request.size())) return {};
    Bytes got;
    while (got.size() < count) {
      // Each poll waits up to 2 s for more bytes, so a silent simulator ends the loop with
      // whatever arrived.
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 2000) <= 0) break;
      std::uint8_t buf[1024];
      // Never reads more than the bytes still missing, so anything beyond this reply stays in the
      // pty for the next exchange.
      const ssize_t n = ::read(fd_, buf, std::min(sizeof buf, count - got.size()));
      if (n <= 0) break;
      got.insert(got.end(), buf, buf + n);
    }
    return got;
  }

 private:
  int fd_ = -1;
};

// The check byte equals the header here, because the check is the XOR of the bytes after 0x02 and
// there is only one.
const Bytes kAck = {0x02, 0xF0, 0xF0};
const Bytes kNak = {0x02, 0xE0, 0xE0};

// The reply's length is also how many bytes Exchange waits for.
struct Step {
  const char* what;
  Bytes request;
  Bytes reply;
};

// All steps share one client and run in order, so a step can rely on state left by earlier ones,
// such as a file opened and later closed.
void RunSteps(SimDevice& sim, const std::vector<Step>& steps) {
  RawClient client(sim.PtyPath());
  ASSERT_TRUE(client.ok());
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    EXPECT_EQ(client.Exchange(s.request, s.reply.size()), s.reply);
  }
}

TEST(SimProtocol, LongLayoutModelAnswersWithTheseBytes) {
  SimConfig config;  // QV740XR, model code 0, firmware 0x17, hardware version 0
  config.record = Bytes{0x02, 0x41};
  config.logFile = Bytes{'h', 'e', 'l', 'l', 'o'};
  SimDevice sim(config);
  ASSERT_TRUE(sim.Start());
  // Each check byte is the XOR of the bytes after the leading 0x02. For the identify reply,
  // F4^04^80^17^00^00 gives 67. In the read-config reply the stuffed 0x02 counts once: F2^02^41
  // gives B1.
  RunSteps(sim, {
      {"identify", {0x02, 0x10, 0x10}, {0x02, 0xF4, 0x04, 0x80, 0x17, 0x00, 0x00, 0x67}},
      {"read config, stuffed 0x02", {0x02, 0x70, 0x70}, {0x02, 0xF2, 0x02, 0x02, 0x41, 0xB1}},
      {"write config", {0x02, 0x54, 0x04, 0x11, 0x22, 0x33, 0x44, 0x14}, kAck},
      {"read back what was written", {0x02, 0x70, 0x70},
       {0x02, 0xF4, 0x04, 0x11, 0x22, 0x33, 0x44, 0xB4}},
      {"shell sync", {0x02, 0x84, 0x05, 0x73, 0x79, 0x6E, 0x63, 0x00, 0x86}, kAck},
      {"unknown shell line", {0x02, 0x83, 0x6C, 0x73, 0x00, 0x9C}, kNak},
      {"open /logFile for reading",
       {0x02, 0xA4, 0x0A, 0x01, 0x2F, 0x6C, 0x6F, 0x67, 0x46, 0x69, 0x6C, 0x65, 0x00, 0xC2},
       {0x02, 0xF4, 0x04, 0x05, 0x00, 0x00, 0x00, 0xF5}},
      {"read 3 bytes", {0x02, 0xA3, 0x03, 0x03, 0x00, 0xA3}, {0x02, 0xF3, 0x68, 0x65, 0x6C, 0x92}},
      {"read 2048 gets the rest", {0x02, 0xA3, 0x03, 0x00, 0x08, 0xA8},
       {0x02, 0xF2, 0x6C, 0x6F, 0xF1}},
      {"close", {0x02, 0xA1, 0x02, 0x02, 0xA3}, kAck},
      {"read with nothing open", {0x02, 0xA3, 0x03, 0x00, 0x08, 0xA8}, kNak},
      {"firmware begin", {0x02, 0xC1, 0x00, 0xC1}, kAck},
      {"firmware block at the wrong offset", {0x02, 0xC4, 0x05, 0x01, 0x00, 0x00, 0x01, 0xAB, 0x6A},
       kNak},
      {"firmware block at offset 0", {0x02, 0xC4, 0x05, 0x01, 0x00, 0x00, 0x00, 0xAB, 0x6B}, kAck},
      {"store channel is not this model's", {0x02, 0xB3, 0x00, 0xDD, 0x03, 0x6D}, kNak},
      {"logo prepare is not this model's", {0x02, 0x90, 0x90}, kNak},
      {"unknown class", {0x02, 0x30, 0x30}, kNak},
      {"damaged frame is ignored, the next one answered", {0x02, 0x10, 0x11, 0x02, 0x10, 0x10},
       {0x02, 0xF4, 0x04, 0x80, 0x17, 0x00, 0x00, 0x67}},
      {"noise and a non-command header before a frame", {0x55, 0x02, 0x41, 0x13, 0x02, 0x10, 0x10},
       {0x02, 0xF4, 0x04, 0x80, 0x17, 0x00, 0x00, 0x67}},
  });
  // The record given in the config has been replaced by the write's payload.
  EXPECT_EQ(sim.StoredRecord(), (Bytes{0x11, 0x22, 0x33, 0x44}));
  // Only the block at offset 0 was kept; the refused block added nothing.
  EXPECT_EQ(sim.FirmwareReceived(), Bytes{0xAB});
}

// The logo and store steps the long-layout model refused are accepted here, and firmware is
// refused instead.
TEST(SimProtocol, ShortLayoutModelAnswersWithTheseBytes) {
  SimConfig config = SimConfig::ForModel(zentor::sim::Model::QV360XR);
  config.hwVersion = 3;
  SimDevice sim(config);
  ASSERT_TRUE(sim.Start());
  RunSteps(sim, {
      {"identify", {0x02, 0x10, 0x10}, {0x02, 0xF4, 0x04, 0x80, 0x17, 0x01, 0x03, 0x65}},
      {"logo prepare", {0x02, 0x90, 0x90}, kAck},
      {"store begin logo", {0x02, 0xB3, 0x00, 0xDD, 0x03, 0x6D}, kAck},
      {"store data", {0x02, 0xB3, 0x05, 0xAA, 0xBB, 0xA7}, kAck},
      {"store end", {0x02, 0xB1, 0x02, 0x02, 0xB3}, kAck},
      {"firmware channel is not this model's", {0x02, 0xC1, 0x00, 0xC1}, kNak},
  });
  // The data step's bytes are filed under the two bytes sent in the store-begin request.
  EXPECT_EQ(sim.LastStored(0xDD, 0x03), (Bytes{0xAA, 0xBB}));
}

TEST(SimProtocol, LongRepliesUseTheTwoByteLengthForm) {
  SimConfig config;
  // 300 bytes needs the two-byte length form: 0x012C is 300.
  config.record = Bytes(300, 0x00);
  SimDevice sim(config);
  ASSERT_TRUE(sim.Start());
  Bytes expected = {0x02, 0xF8, 0x01, 0x2C};
  expected.insert(expected.end(), 300, 0x00);
  expected.push_back(0xD5);  // F8 ^ 01 ^ 2C
  RunSteps(sim, {{"read config of 300 bytes", {0x02, 0x70, 0x70}, expected}});
}

}  // namespace
