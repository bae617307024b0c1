// zentorctl's view of the write history: the core's history, whose failures end the
// command with exit code 1 and a hint that --no-history writes without it.
#pragma once

#include "config/config_history.h"

namespace zentorctl {

class History : public ConfigHistory {
 public:
  using ConfigHistory::ConfigHistory;

  // As ConfigHistory's, throwing CliError(kExitLocalFailure) instead.
  void Prepare() const;
  void CheckReadable() const;
  std::string Keep(std::span<const std::uint8_t> bytes, const ConfigRecord& record,
                   RecordLayout layout, const std::vector<std::string>& changed,
                   std::chrono::system_clock::time_point now =
                       std::chrono::system_clock::now()) const;
  // As ConfigHistory's; a note that cannot be written is reported on stderr, since the
  // write's own failure is what ends the command.
  void NoteOutcome(const std::string& entryPath, WriteOutcome outcome) const;
};

}  // namespace zentorctl
