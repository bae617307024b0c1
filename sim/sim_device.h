// SimDevice: a simulated encoder-modulator behind a pseudo-terminal. It speaks the device's
// framed protocol with its own codec, keeps its state in memory, and can misbehave on
// request (faults). Tests run it in-process on its own thread; zentor-sim wraps it.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentor::sim {

using Bytes = std::vector<std::uint8_t>;

enum class Model { QV740XR, QV360XR };

// What a fault does to the exchange it hits.
//   Drop        the command is lost: not carried out, no reply.
//   Corrupt     carried out; the reply goes out with a wrong checksum.
//   Refuse      not carried out; REPLY_NAK.
//   Delay       carried out; the reply goes out after delayMs.
//   Noise       carried out; junkBytes of line noise precede the reply.
//   Leftovers   carried out; junkBytes of noise follow the reply.
//   HangUp      carried out; after delayMs (default 0) the reply is cut in the middle and
//               the port vanishes (as an unplugged device), coming back as a new pty
//               after rebootDelay.
//   StopReading the device stops reading its input (and answering) for good.
enum class FaultKind { Drop, Corrupt, Refuse, Delay, Noise, Leftovers, HangUp, StopReading };

// Every fault kind, so tests can iterate them all.
inline constexpr std::array<FaultKind, 8> kAllFaultKinds = {
    FaultKind::Drop,  FaultKind::Corrupt,   FaultKind::Refuse, FaultKind::Delay,
    FaultKind::Noise, FaultKind::Leftovers, FaultKind::HangUp, FaultKind::StopReading};

// Lower-case name used on the command line ("drop", "stopreading", ...).
const char* FaultName(FaultKind kind);

inline constexpr int kAnyClass = -1;
inline constexpr int kDefaultDelayMs = 1000;

struct Fault {
  FaultKind kind = FaultKind::Drop;
  int commandClass = kAnyClass;  // 0x10..0xC0, or kAnyClass
  // Which of the matching exchanges it hits, counted from 1 since the fault was added;
  // 0 hits every one. With andLater, the exchange-th and every later one.
  int exchange = 0;
  bool andLater = false;
  int delayMs = -1;              // Delay (default kDefaultDelayMs), HangUp (default 0)
  int junkBytes = 8;             // Noise, Leftovers
};

// Parses "KIND[:class=C][:at=N|N+][:ms=N][:bytes=N]", for example "drop:class=0x70:at=2+".
// Returns nothing for a text that does not parse.
std::optional<Fault> ParseFault(std::string_view text);
// A whole non-negative number (decimal, 0x hexadecimal or 0 octal); false for anything else.
bool ParseNumber(std::string_view text, long* value);

struct SimConfig {
  Model model = Model::QV740XR;
  int modelCode = 0;             // reported in the identify reply; chooses the record layout
  std::uint8_t firmwareVersion = 23;
  std::uint8_t hwVersion = 0;
  std::optional<std::uint8_t> versionAfterUpgrade;   // default firmwareVersion + 1
  std::optional<Bytes> identifyReply;                // replaces the whole identify payload
  std::optional<Bytes> record;                       // default: FactoryRecord(modelCode)
  std::optional<Bytes> logFile0 = DefaultLogText(0); // "/logFile.0"; nothing = missing
  std::optional<Bytes> logFile = DefaultLogText(1);  // "/logFile"; nothing = missing
  int baud = 0;                  // 0: no pacing; else 10 bits per byte both ways
  std::chrono::milliseconds rebootDelay{300};  // from hang-up to the new pty
  std::string linkPath;          // symlink kept pointing at the current pty (optional)
  // After the first restart the link is here instead, as a device that comes back under
  // another port name (optional).
  std::string linkAfterRestart;
  // The link is gone while the device is unplugged (a restart or a hang-up), as a USB
  // device's port name goes away until it is back, instead of pointing at the closed pty.
  bool unlinkWhileUnplugged = false;
  std::string transcriptPath;    // transcript also appended to this file (optional)
  std::vector<Fault> faults;

  // Defaults for a model: QV360XR reports model code 1.
  static SimConfig ForModel(Model model);
  static Bytes DefaultLogText(int which);
};

// The factory configuration record in the layout of the model code (0: the long layout,
// any other value: the short one).
Bytes FactoryRecord(int modelCode);

enum class Direction { Received, Sent };

struct TranscriptEntry {
  std::chrono::microseconds time{0};  // since Start
  Direction direction = Direction::Received;
  std::uint8_t frameClass = 0;        // header & 0xF0
  Bytes payload;
  Bytes raw;                          // bytes as they crossed the line, stuffing included
  bool checksumOk = true;             // received frames with a bad checksum are kept too
};

// One committed store target (STORE_BEGIN target bytes ... STORE_END).
struct StoreCommit {
  std::array<std::uint8_t, 2> target{};
  Bytes content;
};

class SimDevice {
 public:
  explicit SimDevice(SimConfig config = {});
  ~SimDevice();
  SimDevice(const SimDevice&) = delete;
  SimDevice& operator=(const SimDevice&) = delete;

  // Creates the pty and starts the device thread. False when no pty could be made.
  bool Start();
  // Stops the thread, closes the pty, removes the link.
  void Stop();

  // Path of the current pty's device side (changes after a reboot or a hang-up fault);
  // empty while the device is "unplugged".
  std::string PtyPath() const;
  // 1 for the first pty, +1 for every pty that appears later.
  int PtyGeneration() const;
  // Waits (without polling) until PtyGeneration() >= generation; false on time-out.
  bool WaitForPtyGeneration(int generation, std::chrono::milliseconds timeout) const;
  // Waits until at least count valid command frames have been handled.
  bool WaitForExchanges(std::size_t count, std::chrono::milliseconds timeout) const;

  std::vector<TranscriptEntry> Transcript() const;
  void ClearTranscript();
  // Valid command frames handled, in all or of one class.
  std::size_t ExchangeCount() const;
  std::size_t ExchangeCount(std::uint8_t commandClass) const;

  Bytes StoredRecord() const;
  Bytes DefaultRecord() const;   // what the parameter copy command line saved
  bool DefaultRecordSaved() const;
  // A file of the in-memory file system ("/logFile", "/mnt/logo.dg1", ...), read even while
  // /mnt is not mounted; nothing when it does not exist.
  std::optional<Bytes> FileBytes(const std::string& path) const;
  bool Mounted() const;
  std::vector<StoreCommit> StoreCommits() const;
  std::optional<Bytes> LastStored(std::uint8_t target0, std::uint8_t target1) const;
  Bytes FirmwareImage() const;   // last image installed over the firmware channel
  Bytes FirmwareReceived() const;  // FW_DATA bytes received since the last FW_BEGIN
  std::uint8_t FirmwareVersion() const;
  std::uint8_t HwVersion() const;
  int RebootCount() const;
  std::vector<std::string> ShellLines() const;  // every command line received

  void AddFault(const Fault& fault);
  void ClearFaults();

  const SimConfig& Config() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace zentor::sim
