// Feeds arbitrary bytes, as a device server would send them, to the telnet decoder of the
// network ports, in pieces whose size the first byte picks, and checks that the pieces make
// no difference: the same data and the same commands as in one go. A second pass escapes the
// input as data, mixes a command in after every byte, and checks that exactly the input
// comes back as data.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/fuzz_checks.h"
#include "platform/network_port.h"

using fuzzcheck::Require;
namespace telnet = zentor::telnet;

namespace {

bool SameEvents(const std::vector<telnet::Event>& a, const std::vector<telnet::Event>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].verb != b[i].verb || a[i].option != b[i].option || a[i].body != b[i].body) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t chunk = 1 + data[0] % 16;
  ++data;
  --size;

  std::vector<std::uint8_t> whole, pieces;
  std::vector<telnet::Event> wholeEvents, pieceEvents;
  telnet::Decoder once;
  once.Feed(data, size, &whole, &wholeEvents);
  telnet::Decoder split;
  for (std::size_t at = 0; at < size; at += chunk) {
    split.Feed(data + at, std::min(chunk, size - at), &pieces, &pieceEvents);
  }
  Require(whole == pieces, "the data depends on how the bytes were cut");
  Require(SameEvents(wholeEvents, pieceEvents), "the commands depend on how the bytes were cut");
  Require(whole.size() <= size, "more data than bytes");

  // The input as data, a no-operation or a sub-negotiation after each byte.
  std::vector<std::uint8_t> line;
  for (std::size_t i = 0; i < size; ++i) {
    const auto escaped = telnet::Escape(data + i, 1);
    line.insert(line.end(), escaped.begin(), escaped.end());
    if (i % 2 == 0) {
      line.insert(line.end(), {telnet::kIac, 241});
    } else {
      line.insert(line.end(), {telnet::kIac, telnet::kSb, telnet::kComPort, 107, telnet::kIac,
                               telnet::kIac, telnet::kIac, telnet::kSe});
    }
  }
  std::vector<std::uint8_t> back;
  std::vector<telnet::Event> events;
  telnet::Decoder decoder;
  for (std::size_t at = 0; at < line.size(); at += chunk) {
    decoder.Feed(line.data() + at, std::min(chunk, line.size() - at), &back, &events);
  }
  Require(back == std::vector<std::uint8_t>(data, data + size), "escaped data did not come back");
  Require(events.size() == size / 2, "a sub-negotiation was lost or invented");
  return 0;
}
