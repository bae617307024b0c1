// Back-to-back CMD_IDENTIFY round trips through the link on a serial port, each timed from
// before its request is written to its checked reply: the identify round trip as the tool
// lives it, with nothing else in between. It needs the core alone, so the same source is
// built for Linux and for Windows, and bench/windows_roundtrip.sh runs both against one
// simulator to compare the Windows build under Wine with the Linux build.
//
//   identify_rounds PORT [ROUNDS]     (default 2000; PORT such as /dev/pts/3 or COM5)
//
// Prints the median, the 90th and the 99th percentile in microseconds. Exit 3 when the port
// cannot be opened, 4 when a round trip fails.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "link/xmit.h"
#include "platform/serial_port.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: identify_rounds PORT [ROUNDS]\n");
    return 2;
  }
  const int rounds = argc > 2 ? std::max(10, std::atoi(argv[2])) : 2000;
  zentor::OpenResult opened = zentor::OpenSerialPort(argv[1]);
  if (!opened.port) {
    std::fprintf(stderr, "identify_rounds: %s: %s\n", argv[1], opened.reason.c_str());
    return 3;
  }
  CXmit link;
  link.AttachPort(std::move(opened.port), argv[1]);
  DeviceIdentityBytes identity;
  std::vector<double> micros;
  micros.reserve(static_cast<std::size_t>(rounds));
  for (int i = 0; i < rounds; ++i) {
    const auto start = std::chrono::steady_clock::now();
    if (link.PollDevice(identity) == 0) {
      std::fprintf(stderr, "identify_rounds: round trip %d failed\n", i + 1);
      return 4;
    }
    micros.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(micros.begin(), micros.end());
  const auto at = [&](std::size_t percent) { return micros[micros.size() * percent / 100]; };
  std::printf("%d identify round trips: median %.1f us, p90 %.1f us, p99 %.1f us\n", rounds,
              at(50), at(90), at(99));
  return 0;
}
