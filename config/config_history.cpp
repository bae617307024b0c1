#include "config/config_history.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>

#include "config/config_file.h"
#include "config/record_fields.h"
#include "platform/file_path.h"
#include "platform/file_replace.h"
#include "platform/files.h"

namespace {

namespace fs = std::filesystem;

// Replaces path whole with bytes; throws HistoryError naming the file and the reason.
void WriteWhole(const std::string& path, std::span<const std::uint8_t> bytes) {
  const zentor::ReplaceResult result = zentor::WriteFileReplacing(path, bytes);
  if (result.outcome == zentor::ReplaceOutcome::Written) return;
  throw HistoryError(path + ": not written: " + std::strerror(result.osError));
}
using Clock = std::chrono::system_clock;

constexpr const char* kChangesExtension = ".changes";
// "YYYYmmddTHHMMSSmmmZ"
constexpr std::size_t kStampLength = 19;

std::string Stamp(Clock::time_point when) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch());
  const std::time_t seconds = static_cast<std::time_t>(ms.count() / 1000);
  const std::tm utc = zentor::UtcTime(seconds);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%S", &utc);
  char out[40];
  std::snprintf(out, sizeof out, "%s%03dZ", text, static_cast<int>(ms.count() % 1000));
  return out;
}

// "YYYYmmddTHHMMSSmmmZ" -> "YYYY-mm-dd HH:MM:SS.mmm"
std::string Readable(const std::string& stamp) {
  return stamp.substr(0, 4) + "-" + stamp.substr(4, 2) + "-" + stamp.substr(6, 2) + " " +
         stamp.substr(9, 2) + ":" + stamp.substr(11, 2) + ":" + stamp.substr(13, 2) + "." +
         stamp.substr(15, 3);
}

bool IsStamp(const std::string& s) {
  if (s.size() != kStampLength || s[8] != 'T' || s.back() != 'Z') return false;
  for (std::size_t i = 0; i + 1 < s.size(); ++i) {
    if (i != 8 && (s[i] < '0' || s[i] > '9')) return false;
  }
  return true;
}

std::string Lowered(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

struct ParsedName {
  std::string device;
  RecordLayout layout;
  std::string stamp;
};

// "<device>_<MODEL>_<stamp><ext>"; the device key may itself hold '_'.
std::optional<ParsedName> ParseName(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return std::nullopt;
  const std::string ext = name.substr(dot);
  const std::string stem = name.substr(0, dot);
  const std::size_t last = stem.rfind('_');
  if (last == std::string::npos || last == 0) return std::nullopt;
  const std::size_t middle = stem.rfind('_', last - 1);
  if (middle == std::string::npos || middle == 0) return std::nullopt;
  ParsedName parsed;
  parsed.device = stem.substr(0, middle);
  parsed.stamp = stem.substr(last + 1);
  const std::string model = stem.substr(middle + 1, last - middle - 1);
  if (!IsStamp(parsed.stamp)) return std::nullopt;
  if (model == "QV740XR") {
    parsed.layout = RecordLayout::QV740XR;
  } else if (model == "QV360XR") {
    parsed.layout = RecordLayout::QV360XR;
  } else {
    return std::nullopt;
  }
  if (Lowered(ext) != ConfigFileExtension(parsed.layout)) return std::nullopt;
  return parsed;
}

std::string ChangesPath(const std::string& entryPath) {
  return zentor::PathToUtf8(zentor::PathFromUtf8(entryPath).replace_extension(kChangesExtension));
}

HistoryEntry ReadEntry(const std::string& folder, const std::string& name, const ParsedName& p) {
  HistoryEntry entry{folder + name, p.device, p.layout, Readable(p.stamp), {}, false};
  const zentor::FileRead note = zentor::ReadWholeFile(ChangesPath(entry.path), 64 * 1024);
  if (note.ok()) {
    entry.changesKnown = true;
    std::string field;
    for (const std::uint8_t b : note.bytes) {
      if (b == '\n') {
        if (!field.empty()) entry.changed.push_back(field);
        field.clear();
      } else {
        field += static_cast<char>(b);
      }
    }
    if (!field.empty()) entry.changed.push_back(field);
  }
  return entry;
}

// Entries whose names parse, grouped by device and model, newest first in each group.
std::map<std::pair<std::string, int>, std::vector<std::pair<std::string, ParsedName>>> Scan(
    const std::string& folder) {
  std::map<std::pair<std::string, int>, std::vector<std::pair<std::string, ParsedName>>> groups;
  for (const auto& name : zentor::ListFolder(folder, true)) {
    if (auto parsed = ParseName(name)) {
      groups[{parsed->device, static_cast<int>(parsed->layout)}].emplace_back(name, *parsed);
    }
  }
  for (auto& [key, names] : groups) {
    std::sort(names.begin(), names.end(),
              [](const auto& a, const auto& b) { return a.second.stamp > b.second.stamp; });
  }
  return groups;
}

std::string Home() {
  const char* home = std::getenv("HOME");
  return home && *home ? home : ".";
}

}  // namespace

std::string DefaultHistoryFolder() {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state && *state) return std::string(state) + "/zentor/history/";
#ifdef _WIN32
  // Per-user state on Windows lives under the local application data folder.
  const char* local = std::getenv("LOCALAPPDATA");
  if (local && *local) return std::string(local) + "/zentor/history/";
#endif
  return Home() + "/.local/state/zentor/history/";
}

std::string HistoryDeviceKey(const ConfigRecord& record, RecordLayout layout) {
  if (LayoutHasField(layout, "macAddress") &&
      std::any_of(std::begin(record.macAddress), std::end(record.macAddress),
                  [](std::int32_t b) { return (b & 0xFF) != 0; })) {
    std::string key;
    for (const std::int32_t b : record.macAddress) {
      char pair[4];
      std::snprintf(pair, sizeof pair, "%02X", static_cast<unsigned>(b & 0xFF));
      if (!key.empty()) key += '-';
      key += pair;
    }
    return key;
  }
  std::string key;
  for (const char16_t c : record.reference) {
    const bool plain = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                       (c >= u'0' && c <= u'9') || c == u'.' || c == u'-';
    key += plain ? static_cast<char>(c) : '_';
  }
  // A key of dots alone would name a folder, not a device.
  if (key.empty() || key.find_first_not_of('.') == std::string::npos) key = "unnamed" + key;
  return key;
}

ConfigHistory::ConfigHistory(std::string folder) : folder_(std::move(folder)) {
  if (!folder_.empty() && folder_.back() != '/') folder_ += '/';
}

void ConfigHistory::Prepare() const {
  std::error_code error;
  const fs::path folder = zentor::PathFromUtf8(folder_);
  fs::create_directories(folder, error);
  if (error || !fs::is_directory(folder, error)) {
    throw HistoryError("history folder " + folder_ + " cannot be created: " +
                       (error ? error.message() : std::string("not a folder")));
  }
  // Permission bits do not tell everything (root, read-only mounts): try a file.
  const std::string probe = folder_ + ".write-check";
  try {
    WriteWhole(probe, std::span<const std::uint8_t>());
  } catch (const HistoryError& e) {
    throw HistoryError("history folder " + folder_ + " cannot be written: " + e.what());
  }
  fs::remove(zentor::PathFromUtf8(probe), error);
}

std::string ConfigHistory::Keep(std::span<const std::uint8_t> bytes,
                                const ConfigRecord& record, RecordLayout layout,
                                const std::vector<std::string>& changed,
                                Clock::time_point now) const {
  // Devices served at once may share a key (the same reference on a line of QV360XR): one
  // keep at a time, so each gets a stamp of its own and the pruning sees every entry.
  static std::mutex keeping;
  std::lock_guard lock(keeping);
  const std::string device = HistoryDeviceKey(record, layout);
  const std::string prefix = folder_ + device + "_" + LayoutName(layout) + "_";
  const std::string ext = ConfigFileExtension(layout);
  // Two writes in one millisecond get successive stamps, so the order stays the order kept.
  std::string stamp = Stamp(now);
  const auto groups = Scan(folder_);
  const auto group = groups.find({device, static_cast<int>(layout)});
  if (group != groups.end() && !group->second.empty()) {
    while (stamp <= group->second.front().second.stamp) {
      now += std::chrono::milliseconds(1);
      stamp = Stamp(now);
    }
  }
  const std::string path = prefix + stamp + ext;
  std::string note;
  for (const auto& field : changed) note += field + "\n";
  // The note first: an entry whose record is there always has its note.
  WriteWhole(ChangesPath(path), std::span(reinterpret_cast<const std::uint8_t*>(note.data()),
                                                   note.size()));
  try {
    WriteWhole(path, bytes);
  } catch (...) {
    std::error_code ignored;
    fs::remove(zentor::PathFromUtf8(ChangesPath(path)), ignored);
    throw;
  }
  // Drop the oldest past the limit (the new entry counts).
  const auto now_groups = Scan(folder_);
  const auto kept = now_groups.find({device, static_cast<int>(layout)});
  if (kept != now_groups.end()) {
    for (std::size_t i = kMaxEntriesPerDevice; i < kept->second.size(); ++i) {
      std::error_code ignored;
      const std::string old = folder_ + kept->second[i].first;
      fs::remove(zentor::PathFromUtf8(old), ignored);
      fs::remove(zentor::PathFromUtf8(ChangesPath(old)), ignored);
    }
  }
  return path;
}

std::vector<HistoryEntry> ConfigHistory::Entries(const std::string& device, RecordLayout layout) const {
  std::vector<HistoryEntry> entries;
  const auto groups = Scan(folder_);
  const auto group = groups.find({device, static_cast<int>(layout)});
  if (group == groups.end()) return entries;
  for (const auto& [name, parsed] : group->second) entries.push_back(ReadEntry(folder_, name, parsed));
  return entries;
}

std::vector<HistoryEntry> ConfigHistory::AllEntries() const {
  std::vector<HistoryEntry> entries;
  for (const auto& [key, names] : Scan(folder_)) {
    for (const auto& [name, parsed] : names) entries.push_back(ReadEntry(folder_, name, parsed));
  }
  return entries;
}

