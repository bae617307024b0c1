// The cost of one exchange.
//
// 1. CMD_IDENTIFY round trips through the link against the in-process simulator (no pacing)
//    on a real pty, against a bare ping-pong of the very same bytes on a pty of its own: the
//    client writes the request, polls, reads until the whole reply is in; a thread on the
//    master reads the whole request and writes the reply. Median and 99th percentile of
//    each, and their ratio.
// 2. With the simulator paced at 115200 baud: identify, 512-byte STORE_DATA and 2048-byte
//    FW_DATA exchanges, each against the time its bytes take on the line both ways. What is
//    left is the fixed cost per exchange that the line efficiency of the block transfers
//    pays once per block.
//
//   taskset -c 1 build/bin/exchange_bench [ROUND_TRIPS]   (default 2000 unpaced round trips)
// On one core: on a shared machine, a pair of threads that lands on two cores at random is
// woken up at once or behind another program's time slice, which puts a factor of four
// between runs of the same code; on one core every way of doing the round trip waits alike.
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "link/device_session.h"
#include "link/xmit.h"
#include "sim/sim_device.h"
#include "tests/support/pty.h"

namespace {

using Clock = std::chrono::steady_clock;
using zentor::sim::Bytes;
using zentor::sim::Direction;
using zentor::sim::Model;
using zentor::sim::SimConfig;
using zentor::sim::SimDevice;

constexpr int kBaud = 115200;
constexpr double kByteSeconds = 10.0 / kBaud;

double Micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

struct Stats {
  double median = 0;
  double p99 = 0;
};

Stats Summarise(std::vector<double> values) {
  Stats s;
  if (values.empty()) return s;
  std::sort(values.begin(), values.end());
  s.median = values[values.size() / 2];
  s.p99 = values[std::min(values.size() - 1, values.size() * 99 / 100)];
  return s;
}

// A connected session on a fresh simulator.
struct Connected {
  std::unique_ptr<SimDevice> sim;
  DeviceSession session;

  explicit Connected(SimConfig config) : sim(std::make_unique<SimDevice>(std::move(config))) {
    if (!sim->Start()) return;
    session.Link().SetPortLister(
        [this] { return std::vector<zentor::PortEntry>{{"sim", sim->PtyPath()}}; });
    session.FindDevice();
  }
  bool Ok() const { return session.Link().IsOpen(); }
};

// The reply bytes the simulator put on the line last.
Bytes LastReplyWire(const SimDevice& sim) {
  const auto entries = sim.Transcript();
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    if (it->direction == Direction::Sent) return it->raw;
  }
  return {};
}

// The bytes both ways since the transcript was last cleared.
std::size_t LineBytes(const SimDevice& sim) {
  std::size_t bytes = 0;
  for (const auto& entry : sim.Transcript()) bytes += entry.raw.size();
  return bytes;
}

// Reads exactly size bytes from a non-blocking fd, waiting with poll(). False on an error.
bool ReadExactly(int fd, std::uint8_t* out, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0) return false;
    const ssize_t n = ::read(fd, out + got, size - got);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
      return false;
    }
  }
  return true;
}

bool WriteAllBytes(int fd, const Bytes& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
    pollfd p{fd, POLLOUT, 0};
    ::poll(&p, 1, 1000);
  }
  return true;
}

// A raw pty pair; the device side answers every request of the given size with reply.
struct EchoDevice {
  testsupport::TestPty pty;
  std::thread thread;

  bool Open() const { return !pty.path.empty(); }
  void Serve(std::size_t requestSize, const Bytes& reply, int rounds) {
    thread = std::thread([this, requestSize, reply, rounds] {
      Bytes in(requestSize);
      for (int i = 0; i < rounds; ++i) {
        if (!ReadExactly(pty.master, in.data(), in.size()) || !WriteAllBytes(pty.master, reply)) {
          return;
        }
      }
    });
  }
  ~EchoDevice() {
    if (thread.joinable()) thread.join();
  }
};

// The bare ping-pong: the client side of the same request and reply bytes, nothing else.
struct PingPongClient {
  EchoDevice device;
  std::unique_ptr<testsupport::RawTty> client;
  Bytes in;
  bool Open(std::size_t replySize) {
    in.resize(replySize);
    if (!device.Open()) return false;
    client = std::make_unique<testsupport::RawTty>(device.pty.path);
    return client->ok();
  }
  bool Exchange(const Bytes& request) {
    return WriteAllBytes(client->fd(), request) && ReadExactly(client->fd(), in.data(), in.size());
  }
  ~PingPongClient() {
    if (device.thread.joinable()) device.thread.join();
  }
};

// Round trips taken in turn from each way of doing them, so that a change of the machine's
// load during the run weighs on all of them alike.
int Unpaced(int rounds) {
  SimConfig config = SimConfig::ForModel(Model::QV740XR);
  Connected c(config);
  if (!c.Ok() || c.session.PollDevice() == 0) {
    std::fprintf(stderr, "exchange_bench: the simulator could not be reached\n");
    return 1;
  }
  const Bytes request = CommandFrame(CMD_IDENTIFY, {});
  const Bytes reply = LastReplyWire(*c.sim);

  PingPongClient bare;
  EchoDevice echo;
  zentor::OpenResult opened;
  if (!bare.Open(reply.size()) || !echo.Open() || !(opened = zentor::OpenSerialPort(echo.pty.path)).port) {
    std::fprintf(stderr, "exchange_bench: no pty for the bare ping-pong\n");
    return 1;
  }
  bare.device.Serve(request.size(), reply, rounds);
  CXmit echoLink;
  echoLink.AttachPort(std::move(opened.port), echo.pty.path);
  echo.Serve(request.size(), reply, rounds);

  std::vector<double> simTimes, echoTimes, bareTimes;
  DeviceIdentityBytes identity;
  constexpr int kBlock = 1;
  for (int done = 0; done < rounds;) {
    const int n = std::min(kBlock, rounds - done);
    for (int i = 0; i < n; ++i) {
      const auto start = Clock::now();
      if (c.session.PollDevice() == 0) return 1;
      simTimes.push_back(Micros(Clock::now() - start));
    }
    for (int i = 0; i < n; ++i) {
      const auto start = Clock::now();
      if (echoLink.PollDevice(identity) == 0) return 1;
      echoTimes.push_back(Micros(Clock::now() - start));
    }
    for (int i = 0; i < n; ++i) {
      const auto start = Clock::now();
      if (!bare.Exchange(request)) return 1;
      bareTimes.push_back(Micros(Clock::now() - start));
    }
    done += n;
    // The transcript would otherwise grow by two entries per round trip.
    c.sim->ClearTranscript();
  }
  const Stats sim = Summarise(simTimes);
  const Stats linkOnly = Summarise(echoTimes);
  const Stats pingPong = Summarise(bareTimes);
  std::printf("identify round trip, %d rounds each (request %zu bytes, reply %zu bytes):\n",
              rounds, request.size(), reply.size());
  std::printf("  link + simulator : median %7.1f us, p99 %7.1f us\n", sim.median, sim.p99);
  std::printf("  link + bare echo : median %7.1f us, p99 %7.1f us\n", linkOnly.median,
              linkOnly.p99);
  std::printf("  bare ping-pong   : median %7.1f us, p99 %7.1f us\n", pingPong.median,
              pingPong.p99);
  if (pingPong.median > 0 && pingPong.p99 > 0) {
    std::printf("  ratio to the bare ping-pong: link + simulator median %.2f, p99 %.2f; "
                "link alone median %.2f, p99 %.2f (target at most 2)\n",
                sim.median / pingPong.median, sim.p99 / pingPong.p99,
                linkOnly.median / pingPong.median, linkOnly.p99 / pingPong.p99);
  }
  return 0;
}

Bytes Block(std::size_t size, std::size_t seed) {
  Bytes b(size);
  for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>((i * 7 + seed) % 251);
  return b;
}

// Runs exchange() rounds times on the paced simulator; prints the median time beyond the
// bytes on the line.
template <typename Exchange>
bool PacedRow(const char* what, Connected& c, int rounds, Exchange exchange) {
  std::vector<double> extra;
  std::vector<double> whole;
  for (int i = 0; i < rounds; ++i) {
    c.sim->ClearTranscript();
    const auto start = Clock::now();
    if (!exchange(i)) {
      std::fprintf(stderr, "exchange_bench: %s %d failed\n", what, i);
      return false;
    }
    const double us = Micros(Clock::now() - start);
    const std::size_t lineBytes = LineBytes(*c.sim);
    whole.push_back(us);
    extra.push_back(us - static_cast<double>(lineBytes) * kByteSeconds * 1e6);
  }
  const Stats w = Summarise(whole);
  const Stats e = Summarise(extra);
  double mean = 0;
  for (double x : extra) mean += x / static_cast<double>(extra.size());
  std::printf("  %-22s: median %8.1f us, beyond the line median %6.1f us, mean %6.1f us, "
              "p99 %7.1f us\n", what, w.median, e.median, mean, e.p99);
  return true;
}

std::unique_ptr<Connected> PacedDevice(Model model) {
  SimConfig config = SimConfig::ForModel(model);
  config.baud = kBaud;
  auto c = std::make_unique<Connected>(config);
  if (c->Ok()) return c;
  std::fprintf(stderr, "exchange_bench: the paced simulator could not be reached\n");
  return nullptr;
}

int Paced(int rounds) {
  // Model code 0 has the firmware channel, model code 1 the store channel.
  const auto fw = PacedDevice(Model::QV740XR);
  const auto store = PacedDevice(Model::QV360XR);
  if (!fw || !store) return 1;
  std::printf("paced at %d baud, %d exchanges each:\n", kBaud, rounds);
  bool ok = PacedRow("identify", *fw, rounds, [&](int) { return fw->session.PollDevice() != 0; });
  CXmit& storeLink = store->session.Link();
  const Bytes block = Block(kStoreBlock, 3);
  ok = ok && storeLink.SendSubCommand(CMD_STORE, {STORE_BEGIN, 0xDD, 0x03}, {},
                                      timeouts::kStoreBegin);
  ok = ok && PacedRow("STORE_DATA 512 bytes", *store, rounds, [&](int) {
         return storeLink.StoreData(block.data(), static_cast<std::uint16_t>(block.size()));
       });
  CXmit& fwLink = fw->session.Link();
  const Bytes image = Block(kFirmwareBlock, 5);
  ok = ok && fwLink.SendSubCommand(CMD_FIRMWARE, {FW_BEGIN}, {}, timeouts::kFwBegin);
  ok = ok && PacedRow("FW_DATA 2048 bytes", *fw, rounds, [&](int i) {
         return fwLink.SendFirmwareBlock(static_cast<std::uint32_t>(i) * kFirmwareBlock,
                                         image.data(), kFirmwareBlock);
       });
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(10, std::atoi(argv[1])) : 2000;
  double load[3] = {};
  if (getloadavg(load, 3) == 3) std::printf("load average: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
  int rc = Unpaced(rounds);
  if (rc == 0) rc = Paced(std::max(10, rounds / 20));
  return rc;
}
