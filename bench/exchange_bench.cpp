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
//   build/bin/exchange_bench [ROUND_TRIPS]     (default 2000 unpaced round trips)
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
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

bool MakeRaw(int fd) {
  termios tio{};
  if (tcgetattr(fd, &tio) != 0) return false;
  cfmakeraw(&tio);
  tio.c_cflag |= CLOCAL | CREAD;
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  return tcsetattr(fd, TCSANOW, &tio) == 0;
}

// Reads exactly size bytes from a non-blocking fd, waiting with poll(). False on an error.
bool ReadExactly(int fd, std::uint8_t* out, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 1000) <= 0) return false;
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

// The bare ping-pong: the same request and reply bytes, nothing else.
std::vector<double> PingPong(const Bytes& request, const Bytes& reply, int rounds) {
  std::vector<double> times;
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  char name[128] = {};
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 ||
      ptsname_r(master, name, sizeof name) != 0) {
    return times;
  }
  const int client = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (client < 0 || !MakeRaw(client) || !MakeRaw(master)) return times;
  std::thread device([&] {
    Bytes in(request.size());
    for (int i = 0; i < rounds; ++i) {
      if (!ReadExactly(master, in.data(), in.size()) || !WriteAllBytes(master, reply)) return;
    }
  });
  Bytes in(reply.size());
  for (int i = 0; i < rounds; ++i) {
    const auto start = Clock::now();
    if (!WriteAllBytes(client, request) || !ReadExactly(client, in.data(), in.size())) break;
    times.push_back(Micros(Clock::now() - start));
  }
  device.join();
  ::close(client);
  ::close(master);
  return times;
}

int Unpaced(int rounds) {
  SimConfig config = SimConfig::ForModel(Model::QV740XR);
  Connected c(config);
  if (!c.Ok()) {
    std::fprintf(stderr, "exchange_bench: the simulator could not be reached\n");
    return 1;
  }
  CXmit& link = c.session.Link();
  std::vector<double> times;
  times.reserve(static_cast<std::size_t>(rounds));
  for (int i = 0; i < rounds; ++i) {
    const auto start = Clock::now();
    if (c.session.PollDevice() == 0) {
      std::fprintf(stderr, "exchange_bench: identify %d failed\n", i);
      return 1;
    }
    times.push_back(Micros(Clock::now() - start));
    // The transcript would otherwise grow by two entries per round trip.
    if (i % 256 == 255) c.sim->ClearTranscript();
  }
  const Bytes request(link.TxFrame().begin(), link.TxFrame().end());
  const Bytes reply = LastReplyWire(*c.sim);
  const Stats link_stats = Summarise(times);
  const Stats bare = Summarise(PingPong(request, reply, rounds));
  std::printf("identify round trip, %d rounds (request %zu bytes, reply %zu bytes):\n", rounds,
              request.size(), reply.size());
  std::printf("  link + simulator : median %7.1f us, p99 %7.1f us\n", link_stats.median,
              link_stats.p99);
  std::printf("  bare ping-pong   : median %7.1f us, p99 %7.1f us\n", bare.median, bare.p99);
  if (bare.median > 0 && bare.p99 > 0) {
    std::printf("  ratio            : median %.2f, p99 %.2f (target at most 2)\n",
                link_stats.median / bare.median, link_stats.p99 / bare.p99);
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
    const std::size_t lineBytes = c.session.Link().TxFrame().size() + LastReplyWire(*c.sim).size();
    whole.push_back(us);
    extra.push_back(us - static_cast<double>(lineBytes) * kByteSeconds * 1e6);
  }
  const Stats w = Summarise(whole);
  const Stats e = Summarise(extra);
  std::printf("  %-22s: median %8.1f us, beyond the line median %6.1f us, p99 %6.1f us\n", what,
              w.median, e.median, e.p99);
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
