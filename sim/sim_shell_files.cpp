// The device's shell command lines and its file channel over a small in-memory file
// system: "/" holds the log files, "/mnt" is a storage partition visible only while it
// is mounted.
#include <algorithm>
#include <string>

#include "sim/sim_state.h"

namespace zentor::sim {
namespace {

// Only these exact lines are understood. Any other line is still recorded in shellLines but NAKed.
constexpr const char* kCopyDefaults = "cp /QV740XR/current16.cfg /QV740XR/default16.cfg";
constexpr const char* kMount = "mount /dev/mmcblk0p1 /mnt";
constexpr const char* kUnmount = "umount /mnt";
constexpr const char* kSync = "sync";
constexpr const char* kMountPoint = "/mnt/";

// The text of a zero-ended argument starting at offset; nothing when no zero ends it.
std::optional<std::string> ZeroEndedText(const Bytes& payload, std::size_t offset) {
  // An offset equal to the size gives an empty range with no zero, so nothing is returned. For
  // example, payload {op,'/','a',0} at offset 1 gives "/a".
  if (offset > payload.size()) return std::nullopt;
  const auto begin = payload.begin() + static_cast<std::ptrdiff_t>(offset);
  const auto zero = std::find(begin, payload.end(), 0);
  if (zero == payload.end()) return std::nullopt;
  return std::string(begin, zero);
}

// rfind at position 0 is a prefix test.
bool OnPartition(const std::string& path) { return path.rfind(kMountPoint, 0) == 0; }

// A file is visible when it lies in "/" or, while mounted, directly in "/mnt".
bool Reachable(const DeviceState& s, const std::string& path) {
  // The size check requires a name after "/mnt/", and the search from index 5 rejects
  // subdirectories. So "/mnt/logo.dg1" is reachable while mounted, but "/mnt/a/b" never is. "/mnt"
  // without the slash falls under the root rule.
  if (path.size() < 2 || path[0] != '/') return false;
  if (OnPartition(path)) {
    return s.mounted && path.size() > 5 && path.find('/', 5) == std::string::npos;
  }
  return path.find('/', 1) == std::string::npos;
}

// The size is replied as four little-endian bytes, so 300 becomes 2C 01 00 00. Reading restarts at
// position 0.
Reply OpenRead(DeviceState& s, const Bytes& payload) {
  const auto name = ZeroEndedText(payload, 1);
  if (!name || !Reachable(s, *name)) return Nak();
  const auto it = s.files.find(*name);
  if (it == s.files.end()) return Nak();
  s.openFile = OpenFile{*name, false, 0};
  const auto size = static_cast<std::uint32_t>(it->second.size());
  return Ack({static_cast<std::uint8_t>(size), static_cast<std::uint8_t>(size >> 8),
              static_cast<std::uint8_t>(size >> 16), static_cast<std::uint8_t>(size >> 24)});
}

// operator[] creates a missing file, and clear truncates an existing one. The new open file
// replaces any open before.
Reply OpenWrite(DeviceState& s, const Bytes& payload) {
  const auto name = ZeroEndedText(payload, 1);
  if (!name || !Reachable(s, *name)) return Nak();
  s.files[*name].clear();
  s.openFile = OpenFile{*name, true, 0};
  return Ack();
}

// The payload is the op byte followed by a little-endian 16-bit count. Reads are clamped at the
// end: with size 10, position 8 and 5 wanted, 2 bytes come back and position becomes 10.
Reply ReadBlock(DeviceState& s, const Bytes& payload) {
  if (!s.openFile || s.openFile->writing || payload.size() != 3) return Nak();
  const Bytes& content = s.files[s.openFile->path];
  const std::size_t wanted = payload[1] | (payload[2] << 8);
  const std::size_t from = std::min(s.openFile->position, content.size());
  const std::size_t count = std::min(wanted, content.size() - from);
  s.openFile->position = from + count;
  const auto begin = content.begin() + static_cast<std::ptrdiff_t>(from);
  return Ack(Bytes(begin, begin + static_cast<std::ptrdiff_t>(count)));
}

// Appends everything after the op byte.
Reply WriteBlock(DeviceState& s, const Bytes& payload) {
  if (!s.openFile || !s.openFile->writing) return Nak();
  Bytes& content = s.files[s.openFile->path];
  content.insert(content.end(), payload.begin() + 1, payload.end());
  return Ack();
}

}  // namespace

Reply HandleShell(DeviceState& s, const Bytes& payload) {
  const auto line = ZeroEndedText(payload, 0);
  if (!line) return Nak();
  s.shellLines.push_back(*line);
  // Saves a copy of the current record as the default.
  if (*line == kCopyDefaults) {
    s.defaultRecord = s.record;
    return Ack();
  }
  if (*line == kMount) {
    if (s.mounted) return Nak();  // already mounted: mount fails
    s.mounted = true;
    return Ack();
  }
  if (*line == kUnmount) {
    if (!s.mounted) return Nak();
    // Closing an open file on the partition keeps later reads and writes from reaching a file that
    // is now hidden.
    if (s.openFile && OnPartition(s.openFile->path)) s.openFile.reset();
    s.mounted = false;
    return Ack();
  }
  // sync is acknowledged and changes nothing.
  if (*line == kSync) return Ack();
  return Nak();
}

Reply HandleFile(DeviceState& s, const Bytes& payload) {
  if (payload.empty()) return Nak();
  switch (payload[0]) {
    case kFileOpenWrite:
      return OpenWrite(s, payload);
    case kFileOpenRead:
      return OpenRead(s, payload);
    // Closing with no file open is NAKed.
    case kFileClose:
      if (!s.openFile) return Nak();
      s.openFile.reset();
      return Ack();
    case kFileRead:
      return ReadBlock(s, payload);
    case kFileWrite:
      return WriteBlock(s, payload);
    default:
      return Nak();
  }
}

}  // namespace zentor::sim
