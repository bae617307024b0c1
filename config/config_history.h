// The history of configuration writes: before a write changes a device, the record the
// device held is kept as a record file of its own, with a note of the fields the write
// changed. Entries are named DEVICE_MODEL_N_STAMP.ext: the device, its model, a counter of at
// least six digits one past the device's newest, and the UTC time. The counter alone orders
// entries, so a clock set back or forward never costs anything; each name is created
// exclusively, so writers keeping entries for one device at once, in one process or several,
// never replace each other's. Names without a counter (DEVICE_MODEL_STAMP.ext, from earlier
// versions) are read too, as older than every counted one. At most kMaxEntriesPerDevice
// entries are kept per device; the oldest go first.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "config/config_record.h"

// A history that cannot be kept: the folder or the file, and why.
class HistoryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr std::size_t kMaxEntriesPerDevice = 100;

// $XDG_STATE_HOME/zentor/history/, else ~/.local/state/zentor/history/ (with a trailing /),
// the variables used only when they hold absolute paths; empty when neither does.
std::string DefaultHistoryFolder();

// What names a device in the history: its MAC address (six hexadecimal pairs joined by
// '-') when the record carries one that is not all zeros, else its reference with every
// character other than a letter, digit, '.' or '-' replaced by '_' ("unnamed" if empty).
std::string HistoryDeviceKey(const ConfigRecord& record, RecordLayout layout);

struct HistoryEntry {
  std::string path;     // the record file
  std::string device;   // HistoryDeviceKey of the record
  RecordLayout layout;  // its model
  std::string time;     // UTC, "YYYY-mm-dd HH:MM:SS.mmm"
  std::vector<std::string> changed;  // fields the write then changed
  bool changesKnown = false;          // false when the note is missing
  std::string outcome;  // empty, or what became of the write ("the device refused it", ...)
};

// What became of a write after its entry was kept, for the entry's note.
enum class WriteOutcome {
  Written,
  Refused,     // the device refused it: the device still holds the entry's record
  Unanswered,  // no valid reply: the device may hold either record
};

class ConfigHistory {
 public:
  // The user's history folder (DefaultHistoryFolder).
  ConfigHistory();
  // A folder of the caller's; empty stands for none (every use then throws).
  explicit ConfigHistory(std::string folder);

  const std::string& Folder() const { return folder_; }

  // Creates the folder and checks that a file can be written there. Throws HistoryError
  // naming the folder and the reason otherwise.
  void Prepare() const;
  // For reading the history: throws HistoryError when there is no folder or its path leads
  // through something that is not a folder, or the folder cannot be listed. A folder that
  // does not exist yet holds no entries and is fine.
  void CheckReadable() const;

  // Keeps bytes (the record the device holds, of layout) before a write that changes the
  // named fields, then drops the device's oldest entries past the limit. Returns the
  // entry's path. Throws HistoryError when it cannot be written.
  std::string Keep(std::span<const std::uint8_t> bytes, const ConfigRecord& record,
                   RecordLayout layout, const std::vector<std::string>& changed,
                   std::chrono::system_clock::time_point now =
                       std::chrono::system_clock::now()) const;

  // Notes in the entry kept at entryPath what became of its write. Throws HistoryError when
  // the note cannot be written.
  void NoteOutcome(const std::string& entryPath, WriteOutcome outcome) const;

  // The entries of one device and model, newest first (entry 1 is the first).
  std::vector<HistoryEntry> Entries(const std::string& device, RecordLayout layout) const;
  // Every entry, by device and model, newest first within each.
  std::vector<HistoryEntry> AllEntries() const;

 private:
  std::string folder_;
  std::string problem_;  // why there is no folder, when folder_ is empty
};

