#include "config/config_history.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <string_view>

#include "config/config_file.h"
#include "config/record_fields.h"
#include "platform/file_path.h"
#include "platform/file_replace.h"
#include "platform/files.h"
#include "platform/history_folder.h"
#include "platform/system_error.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

constexpr const char* kChangesExtension = ".changes";
// "YYYYmmddTHHMMSSmmmZ"
constexpr std::size_t kStampLength = 19;
// The counter is written with at least this many digits, so names sort as their counters do
// for the first million entries of a device.
constexpr std::size_t kCounterDigits = 6;
// A counter longer than this is no counter of ours (and would not fit the number).
constexpr std::size_t kMaxCounterDigits = 18;
// Names tried, one counter after another, before a keep gives up.
constexpr int kNameAttempts = 1000;
// A note is a line per field; more than this is no note of ours.
constexpr std::size_t kNoteLimit = 64 * 1024;
// A note line that tells what became of the write, not a field the write changed.
constexpr std::string_view kOutcomeMark = "# ";

// Replaces path whole with bytes; throws HistoryError naming the file and the reason.
void WriteWhole(const std::string& path, std::span<const std::uint8_t> bytes) {
  const zentor::ReplaceResult result = zentor::WriteFileReplacing(path, bytes);
  if (result.outcome == zentor::ReplaceOutcome::Written) return;
  throw HistoryError(path + ": not written: " +
                     (result.outcome == zentor::ReplaceOutcome::NotRegular
                          ? std::string("it is ") + result.kind
                          : zentor::SystemErrorText(result.osError)));
}

std::span<const std::uint8_t> BytesOf(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The stamp of a time; times outside the years 1970 to 9999 are held at those ends, so that
// every stamp is one the names can carry.
std::string Stamp(Clock::time_point when) {
  using std::chrono::milliseconds;
  constexpr std::int64_t kLastMs = 253402300799999;  // 9999-12-31 23:59:59.999
  const std::int64_t ms = std::clamp<std::int64_t>(
      std::chrono::duration_cast<milliseconds>(when.time_since_epoch()).count(), 0, kLastMs);
  const std::tm utc = zentor::UtcTime(static_cast<std::time_t>(ms / 1000));
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%S", &utc);
  char out[40];
  std::snprintf(out, sizeof out, "%s%03dZ", text, static_cast<int>(ms % 1000));
  return out;
}

// "YYYYmmddTHHMMSSmmmZ" -> "YYYY-mm-dd HH:MM:SS.mmm"
std::string Readable(const std::string& stamp) {
  return stamp.substr(0, 4) + "-" + stamp.substr(4, 2) + "-" + stamp.substr(6, 2) + " " +
         stamp.substr(9, 2) + ":" + stamp.substr(11, 2) + ":" + stamp.substr(13, 2) + "." +
         stamp.substr(15, 3);
}

bool AllDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

int Number(std::string_view digits) {
  int n = 0;
  for (const char c : digits) n = n * 10 + (c - '0');
  return n;
}

bool LeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// A stamp of a real UTC time: the shape, and a date and time that exist.
bool IsStamp(const std::string& s) {
  if (s.size() != kStampLength || s[8] != 'T' || s.back() != 'Z') return false;
  const std::string_view v(s);
  if (!AllDigits(v.substr(0, 8)) || !AllDigits(v.substr(9, 9))) return false;
  const int year = Number(v.substr(0, 4));
  const int month = Number(v.substr(4, 2));
  const int day = Number(v.substr(6, 2));
  constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1) return false;
  if (day > kDays[month - 1] + (month == 2 && LeapYear(year) ? 1 : 0)) return false;
  return Number(v.substr(9, 2)) < 24 && Number(v.substr(11, 2)) < 60 &&
         Number(v.substr(13, 2)) < 60;
}

struct ParsedName {
  std::string device;
  RecordLayout layout;
  std::uint64_t counter = 0;  // 0: a name from before counters, older than any counted
  std::string stamp;
};

// "<device>_<MODEL>_<N>_<stamp><ext>" or, from earlier versions, "<device>_<MODEL>_<stamp>
// <ext>". Read from the right, since the device key may itself hold '_'.
std::optional<ParsedName> ParseName(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return std::nullopt;
  const std::string ext = name.substr(dot);
  std::string_view rest = std::string_view(name).substr(0, dot);
  // The last piece before the rest's final '_'; the rest is cut to what lies before it.
  auto takeLast = [&rest](std::string_view& piece) {
    const std::size_t at = rest.rfind('_');
    if (at == std::string_view::npos || at == 0) return false;
    piece = rest.substr(at + 1);
    rest = rest.substr(0, at);
    return true;
  };
  ParsedName parsed;
  std::string_view stamp, piece;
  if (!takeLast(stamp) || !takeLast(piece)) return std::nullopt;
  parsed.stamp = std::string(stamp);
  if (AllDigits(piece)) {
    if (piece.size() < kCounterDigits || piece.size() > kMaxCounterDigits) return std::nullopt;
    const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(),
                                              parsed.counter);
    if (error != std::errc() || parsed.counter == 0) return std::nullopt;
    if (!takeLast(piece)) return std::nullopt;
  }
  const std::optional<RecordLayout> layout = LayoutNamed(piece);
  if (!layout || !IsStamp(parsed.stamp)) return std::nullopt;
  parsed.layout = *layout;
  parsed.device = std::string(rest);
  if (LayoutFromExtension(ext) != parsed.layout) return std::nullopt;
  return parsed;
}

// Newest first: by counter, then (for entries kept at once by two writers) by time and name.
using NamedEntry = std::pair<std::string, ParsedName>;

bool Newer(const NamedEntry& a, const NamedEntry& b) {
  if (a.second.counter != b.second.counter) return a.second.counter > b.second.counter;
  if (a.second.stamp != b.second.stamp) return a.second.stamp > b.second.stamp;
  return a.first > b.first;
}

std::string ChangesPath(const std::string& entryPath) {
  return zentor::PathToUtf8(zentor::PathFromUtf8(entryPath).replace_extension(kChangesExtension));
}

std::string OutcomeText(WriteOutcome outcome) {
  switch (outcome) {
    case WriteOutcome::Written:
      return {};
    case WriteOutcome::Refused:
      return "the device refused the write; it still holds this record";
    case WriteOutcome::Unanswered:
      return "the device did not answer the write; it may hold this record or the new one";
  }
  return {};
}

HistoryEntry ReadEntry(const std::string& folder, const std::string& name, const ParsedName& p) {
  HistoryEntry entry{folder + name, p.device, p.layout, Readable(p.stamp), {}, false, {}};
  const zentor::FileRead note =
      zentor::ReadWholeFile(ChangesPath(entry.path), kNoteLimit, zentor::FileKind::Regular);
  if (note.ok()) {
    entry.changesKnown = true;
    std::string line;
    auto take = [&entry](const std::string& text) {
      if (text.empty()) return;
      if (text.starts_with(kOutcomeMark)) {
        entry.outcome = text.substr(kOutcomeMark.size());
      } else {
        entry.changed.push_back(text);
      }
    };
    for (const std::uint8_t b : note.bytes) {
      if (b == '\n') {
        take(line);
        line.clear();
      } else {
        line += static_cast<char>(b);
      }
    }
    take(line);
  }
  return entry;
}

using Group = std::vector<NamedEntry>;

// Entries whose names parse, grouped by device and model, newest first in each group.
std::map<std::pair<std::string, int>, Group> Scan(const std::string& folder) {
  std::map<std::pair<std::string, int>, Group> groups;
  for (const auto& name : zentor::ListFolder(folder, true)) {
    if (auto parsed = ParseName(name)) {
      groups[{parsed->device, static_cast<int>(parsed->layout)}].emplace_back(name, *parsed);
    }
  }
  for (auto& [key, names] : groups) std::sort(names.begin(), names.end(), Newer);
  return groups;
}

Group ScanGroup(const std::string& folder, const std::string& device, RecordLayout layout) {
  auto groups = Scan(folder);
  const auto group = groups.find({device, static_cast<int>(layout)});
  return group == groups.end() ? Group{} : std::move(group->second);
}

std::string CounterText(std::uint64_t counter) {
  std::string text = std::to_string(counter);
  if (text.size() < kCounterDigits) text.insert(0, kCounterDigits - text.size(), '0');
  return text;
}

}  // namespace

std::string DefaultHistoryFolder() {
  return zentor::FindHistoryFolder(ProcessEnvironment()).folder;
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

ConfigHistory::ConfigHistory() {
  const zentor::HistoryFolderChoice choice = zentor::FindHistoryFolder(ProcessEnvironment());
  folder_ = choice.folder;
  problem_ = choice.problem;
}

ConfigHistory::ConfigHistory(std::string folder) : folder_(std::move(folder)) {
  if (folder_.empty()) {
    problem_ = zentor::FindHistoryFolder(ProcessEnvironment()).problem;
    if (problem_.empty()) problem_ = "no history folder";
  } else if (folder_.back() != '/') {
    folder_ += '/';
  }
}

void ConfigHistory::Prepare() const {
  if (folder_.empty()) throw HistoryError(problem_);
  if (const std::string obstacle = zentor::FolderObstacle(folder_); !obstacle.empty()) {
    throw HistoryError("history folder " + folder_ + " cannot be created: " + obstacle);
  }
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

void ConfigHistory::CheckReadable() const {
  if (folder_.empty()) throw HistoryError(problem_);
  if (const std::string obstacle = zentor::FolderObstacle(folder_); !obstacle.empty()) {
    throw HistoryError("history folder " + folder_ + " cannot be read: " + obstacle);
  }
  std::error_code error;
  const fs::path folder = zentor::PathFromUtf8(folder_);
  if (!fs::exists(folder, error)) return;
  fs::directory_iterator listing(folder, error);
  if (error) {
    throw HistoryError("history folder " + folder_ + " cannot be read: " + error.message());
  }
}

std::string ConfigHistory::Keep(std::span<const std::uint8_t> bytes,
                                const ConfigRecord& record, RecordLayout layout,
                                const std::vector<std::string>& changed,
                                Clock::time_point now) const {
  if (folder_.empty()) throw HistoryError(problem_);
  const std::string device = HistoryDeviceKey(record, layout);
  const std::string prefix = folder_ + device + "_" + LayoutName(layout) + "_";
  const std::string suffix = "_" + Stamp(now) + ConfigFileExtension(layout);
  std::string note;
  for (const auto& field : changed) note += field + "\n";

  // One past the newest counter; a name another writer has taken meanwhile moves on to the
  // next number. The note is created first and claims the name: an entry whose record is
  // there always has its note.
  const Group before = ScanGroup(folder_, device, layout);
  std::uint64_t counter = before.empty() ? 1 : before.front().second.counter + 1;
  std::string path;
  for (int attempt = 0;; ++attempt, ++counter) {
    if (attempt == kNameAttempts) {
      throw HistoryError("history folder " + folder_ + ": no free entry name for " + device +
                         " after " + std::to_string(kNameAttempts) + " tries");
    }
    path = prefix + CounterText(counter) + suffix;
    const zentor::CreateResult claimed = zentor::WriteNewFile(ChangesPath(path), BytesOf(note));
    if (claimed.outcome == zentor::CreateOutcome::Exists) continue;
    if (!claimed.ok()) {
      throw HistoryError(ChangesPath(path) + ": not written: " + zentor::SystemErrorText(claimed.osError));
    }
    const zentor::CreateResult kept = zentor::WriteNewFile(path, bytes);
    if (kept.ok()) break;
    std::error_code ignored;
    fs::remove(zentor::PathFromUtf8(ChangesPath(path)), ignored);
    if (kept.outcome != zentor::CreateOutcome::Exists) {
      throw HistoryError(path + ": not written: " + zentor::SystemErrorText(kept.osError));
    }
  }

  // Drop the oldest past the limit (the new entry counts).
  const Group after = ScanGroup(folder_, device, layout);
  for (std::size_t i = kMaxEntriesPerDevice; i < after.size(); ++i) {
    std::error_code ignored;
    const std::string old = folder_ + after[i].first;
    fs::remove(zentor::PathFromUtf8(old), ignored);
    fs::remove(zentor::PathFromUtf8(ChangesPath(old)), ignored);
  }
  return path;
}

void ConfigHistory::NoteOutcome(const std::string& entryPath, WriteOutcome outcome) const {
  const std::string text = OutcomeText(outcome);
  if (text.empty()) return;
  const std::string notePath = ChangesPath(entryPath);
  const zentor::FileRead note =
      zentor::ReadWholeFile(notePath, kNoteLimit, zentor::FileKind::Regular);
  std::string content(note.bytes.begin(), note.bytes.end());
  content = std::string(kOutcomeMark) + text + "\n" + content;
  WriteWhole(notePath, BytesOf(content));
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

