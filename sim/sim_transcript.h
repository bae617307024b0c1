// Every frame the simulated device received or sent, with time stamps; kept in memory
// and, when asked for, appended to a text file as hex.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "sim/sim_device.h"

namespace zentor::sim {

class TranscriptLog {
 public:
  ~TranscriptLog() { CloseFile(); }
  bool OpenFile(const std::string& path);
  void CloseFile();
  void Add(TranscriptEntry entry);
  std::vector<TranscriptEntry> Entries() const;
  void Clear();

 private:
  mutable std::mutex mutex_;
  std::vector<TranscriptEntry> entries_;
  std::FILE* file_ = nullptr;
};

// One line: "   12.345 ms RX A0 ok  payload: 03 00 08  raw: 02 A3 03 00 08 A8".
std::string FormatTranscriptLine(const TranscriptEntry& entry);

}  // namespace zentor::sim
