// Simulator settings: model defaults, the factory record of each layout, default logs,
// and fault names.
#include <cerrno>
#include <cstdlib>
#include <string>

#include "sim/sim_device.h"

namespace zentor::sim {
namespace {

// Builds a record the way the device stores it: numbers little-endian, texts as bytes
// ended by a zero.
class RecordWriter {
 public:
  // Calls chain. U16 writes the low byte first, and U32 writes its low half first: 474000 is
  // 0x00073B90 and goes out as 90 3B 07 00.
  RecordWriter& U8(unsigned v) {
    out_.push_back(static_cast<std::uint8_t>(v));
    return *this;
  }
  RecordWriter& U16(unsigned v) { return U8(v & 0xFF).U8((v >> 8) & 0xFF); }
  RecordWriter& U32(unsigned long v) {
    return U16(static_cast<unsigned>(v & 0xFFFF)).U16(static_cast<unsigned>(v >> 16));
  }
  // An empty text still writes its terminating zero, so it takes one byte.
  RecordWriter& Text(std::string_view s) {
    out_.insert(out_.end(), s.begin(), s.end());
    return U8(0);
  }
  Bytes Take() { return std::move(out_); }

 private:
  Bytes out_;
};

// The fields have no tags, so their order and widths are the layout itself. Adding, removing or
// resizing a write shifts every field after it.
Bytes LongLayoutRecord() {
  RecordWriter w;
  w.Text("QV740XR-0001");
  // country, country, output DVB-T, 474 MHz, 8 MHz, 8K, QAM64, 2/3, 1/32, 0 dB, QAM64,
  // 6900 kBd, network version 1, network id 1, original network id 8442
  w.U8(0).U8(0).U8(1).U32(474000).U8(2).U8(1).U8(2).U8(1).U8(0).U8(0).U8(2).U16(6900);
  w.U8(1).U16(1).U16(8442);
  w.Text("Zentor Network");
  w.U16(1).U8(1).U16(1).U8(0).U16(1).U16(0);   // tsid, opaque1, sid, EACEM, lcn 1, hd lcn
  w.Text("HDMI Channel");
  w.U16(256).U16(257).U16(258).U16(6000);      // PMT, video, audio PIDs, 6000 kb/s
  w.U8(1).U8(0).U8(0).U8(0).U8(50).U8(0).U8(1).U8(0);  // 192 kb/s, HDMI, HDMI, opaques, CBR, UDP
  w.Text("239.1.1.1");
  w.U16(1234).U8(0).U8(0).U8(0);               // port, opaque5, opaque6, PCM x1
  w.Text("logo.dg1");
  w.U8(0x00).U8(0x1A).U8(0x2B).U8(0x3C).U8(0x4D).U8(0x5E).U8(1);  // MAC, DHCP
  w.Text("192.168.1.10").Text("255.255.255.0").Text("192.168.1.1");
  w.U8(0).U8(0).U8(1);                         // FULL, no VBR, HIGH profile
  w.Text("Live").Text("HDMI input");
  w.U8(0).U8(0).U8(1);                         // AAC-LC, H.264, opaque7
  return w.Take();
}

// This layout has fewer fields than the long one: no network address, MAC, multicast or codec
// fields.
Bytes ShortLayoutRecord() {
  RecordWriter w;
  w.Text("QV360XR-0001");
  w.U8(0).U8(0).U32(474000).U8(2).U8(1).U8(2).U8(1).U8(0).U8(0);
  w.U8(1).U16(1).U16(8442);
  w.Text("Zentor Network");
  w.U16(1).U16(1).U8(0).U16(1);
  w.Text("HDMI Channel");
  w.U16(256).U16(257).U16(258).U16(6000).U8(1).U8(0);
  w.Text("Live").Text("HDMI input").Text("logo.dg1");
  return w.Take();
}

}  // namespace

// Only code 0 gets the long layout. Any other code, 1 or 7 alike, gets the short one.
Bytes FactoryRecord(int modelCode) {
  return modelCode == 0 ? LongLayoutRecord() : ShortLayoutRecord();
}

// 0 gives the text for /logFile.0; any other value gives the text for /logFile.
Bytes SimConfig::DefaultLogText(int which) {
  const std::string text =
      which == 0 ? "boot: encoder ready\nhdmi: no signal\nhdmi: 1920x1080p50 locked\n"
                 : "mod: DVB-T 474000 kHz 8K QAM64\nenc: H.264 6000 kb/s\n";
  return Bytes(text.begin(), text.end());
}

// Only model and modelCode are set; every other field keeps its SimConfig default.
SimConfig SimConfig::ForModel(Model model) {
  SimConfig c;
  c.model = model;
  c.modelCode = model == Model::QV740XR ? 0 : 1;
  return c;
}

// ParseFault matches against these names, so they are exactly the kinds --fault accepts. "?" is
// only reached for a value outside the enumerators.
const char* FaultName(FaultKind kind) {
  switch (kind) {
    case FaultKind::Drop: return "drop";
    case FaultKind::Corrupt: return "corrupt";
    case FaultKind::Refuse: return "refuse";
    case FaultKind::Delay: return "delay";
    case FaultKind::Noise: return "noise";
    case FaultKind::Leftovers: return "leftovers";
    case FaultKind::HangUp: return "hangup";
    case FaultKind::StopReading: return "stopreading";
  }
  return "?";
}

// With base 0, "0x1F" is 31 and "017" is 15. The whole text must be used, so "12abc" fails, while
// a leading blank, which strtol skips, passes. errno is cleared first, so only an ERANGE from this
// call rejects an overflow.
bool ParseNumber(std::string_view text, long* value) {
  if (text.empty()) return false;
  const std::string s(text);
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(s.c_str(), &end, 0);
  if (errno != 0 || end != s.c_str() + s.size() || v < 0) return false;
  *value = v;
  return true;
}

namespace {

// class must be "any" or a multiple of 16 up to 0xF0: 0x30 passes, 0x31 fails. "at=3+" sets
// andLater with exchange 3, while a bare "+" leaves an empty number and fails. A key given twice
// keeps its last value.
bool ApplyOption(std::string_view key, std::string_view value, Fault* fault) {
  long n = 0;
  if (key == "class") {
    if (value == "any") {
      fault->commandClass = kAnyClass;
      return true;
    }
    if (!ParseNumber(value, &n) || n > 0xFF || (n & 0x0F) != 0) return false;
    fault->commandClass = static_cast<int>(n);
    return true;
  }
  if (key == "at") {
    fault->andLater = !value.empty() && value.back() == '+';
    if (fault->andLater) value.remove_suffix(1);
    if (!ParseNumber(value, &n) || n > 1000000) return false;
    fault->exchange = static_cast<int>(n);
    return true;
  }
  if (key == "ms") {
    if (!ParseNumber(value, &n) || n > 600000) return false;
    fault->delayMs = static_cast<int>(n);
    return true;
  }
  if (key == "bytes") {
    if (!ParseNumber(value, &n) || n > 4096) return false;
    fault->junkBytes = static_cast<int>(n);
    return true;
  }
  return false;
}

}  // namespace

// Example: "delay:class=0x20:ms=500". Fields without an option keep their Fault defaults. Any item
// lacking '=', including the empty item of a trailing colon, fails the whole fault.
std::optional<Fault> ParseFault(std::string_view text) {
  Fault fault;
  const std::size_t colon = text.find(':');
  const std::string_view name = text.substr(0, colon);
  bool known = false;
  // There is no break; at most one kind matches because the names are distinct.
  for (FaultKind kind : kAllFaultKinds) {
    if (name == FaultName(kind)) {
      fault.kind = kind;
      known = true;
    }
  }
  if (!known) return std::nullopt;
  if (colon == std::string_view::npos) return fault;
  std::string_view rest = text.substr(colon + 1);
  // more records whether another colon followed, so the last item is still applied before the loop
  // ends.
  for (bool more = true; more;) {
    const std::size_t next = rest.find(':');
    const std::string_view item = rest.substr(0, next);
    more = next != std::string_view::npos;
    if (more) rest = rest.substr(next + 1);
    const std::size_t eq = item.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    if (!ApplyOption(item.substr(0, eq), item.substr(eq + 1), &fault)) return std::nullopt;
  }
  return fault;
}

}  // namespace zentor::sim
