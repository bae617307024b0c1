// The history of configuration writes: before a write changes a device, the record the
// device held is kept as a record file of its own, named by the device, its model and the
// UTC time, with a note of the fields the write changed. At most kMaxEntriesPerDevice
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

// $XDG_STATE_HOME/zentor/history/, else ~/.local/state/zentor/history/ (with a trailing /).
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
};

class ConfigHistory {
 public:
  explicit ConfigHistory(std::string folder = DefaultHistoryFolder());

  const std::string& Folder() const { return folder_; }

  // Creates the folder and checks that a file can be written there. Throws HistoryError
  // naming the folder and the reason otherwise.
  void Prepare() const;

  // Keeps bytes (the record the device holds, of layout) before a write that changes the
  // named fields, then drops the device's oldest entries past the limit. Returns the
  // entry's path. Throws HistoryError when it cannot be written.
  std::string Keep(std::span<const std::uint8_t> bytes, const ConfigRecord& record,
                   RecordLayout layout, const std::vector<std::string>& changed,
                   std::chrono::system_clock::time_point now =
                       std::chrono::system_clock::now()) const;

  // The entries of one device and model, newest first (entry 1 is the first).
  std::vector<HistoryEntry> Entries(const std::string& device, RecordLayout layout) const;
  // Every entry, by device and model, newest first within each.
  std::vector<HistoryEntry> AllEntries() const;

 private:
  std::string folder_;
};

