// What several devices served at once show on stderr. On a terminal each device has one
// line (its port, its step and its progress) in a block redrawn in place under the lines
// already printed; in a pipe or a file every line is whole and begins with the port, with a
// line at each step and at every tenth of a transfer.
#pragma once

#include <cstdint>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "progress/report.h"

namespace zentorctl {

class DeviceBoard {
 public:
  // terminal: out is a terminal, so the block is drawn and redrawn in place.
  DeviceBoard(std::ostream& out, bool terminal);
  DeviceBoard(const DeviceBoard&) = delete;
  DeviceBoard& operator=(const DeviceBoard&) = delete;

  // The device on port is at a new step (a progress message of the core's).
  void Step(const std::string& port, const std::string& text);
  // Its transfer is at position of range (range 0: no transfer under way).
  void Progress(const std::string& port, std::int64_t range, std::int64_t position);
  // The device's work is over: its line leaves the block.
  void Remove(const std::string& port);
  // Prints line (ending with a newline) whole on where, above the block, so that a result
  // on stdout never lands in the middle of it.
  void PrintAbove(std::ostream& where, const std::string& line);
  // On a terminal, the block's last line (a running count, say); empty: none. In a pipe
  // nothing is printed: the lines already say everything as it happens.
  void SetStatus(const std::string& text);

 private:
  struct Device {
    std::string port;
    std::string step;
    std::int64_t range = 0, position = 0;
    int tenthsShown = -1;  // in a pipe: the last tenth of the transfer printed
  };
  Device& Find(const std::string& port);
  std::string LineOf(const Device& device) const;
  void Erase();  // removes the block from the terminal, cursor where it began
  void Draw();   // draws the block from the cursor

  std::mutex mutex_;
  std::ostream& out_;
  const bool terminal_;
  std::vector<Device> devices_;  // in the order they appeared
  std::string status_;
  int drawn_ = 0;                // lines of the block now on the terminal
};

// The core's sinks for the device on port, on board, installed for this thread while the
// object lives; the device's line leaves the block when it ends.
class BoardReport {
 public:
  BoardReport(DeviceBoard& board, std::string port);
  ~BoardReport();
  BoardReport(const BoardReport&) = delete;
  BoardReport& operator=(const BoardReport&) = delete;

 private:
  class Lines final : public ProgressOps {
   public:
    Lines(DeviceBoard& board, const std::string& port) : board_(board), port_(port) {}
    void ShowProgressMessage(const std::u16string& text, int durationMs, bool wait) override;
    void SetProgress(std::int64_t range, std::int64_t position) override;

   private:
    DeviceBoard& board_;
    const std::string& port_;
  };
  class Boxes final : public Prompts {
   public:
    Boxes(DeviceBoard& board, const std::string& port) : board_(board), port_(port) {}
    void MessageBox(const std::u16string& text, Icon icon) override;
    bool AskYesNo(const std::u16string&) override { return false; }
    void Beep(int, int) override {}
    std::string ChooseFile(const FileChoice&) override { return {}; }

   private:
    DeviceBoard& board_;
    const std::string& port_;
  };
  DeviceBoard& board_;
  const std::string port_;
  Lines lines_;
  Boxes boxes_;
};

}  // namespace zentorctl
