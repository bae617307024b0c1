// The device's side of the framed serial protocol, written independently of the tool's
// link code so that a mistake in one is caught by the other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace zentor::sim {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint8_t kStartByte = 0x02;
inline constexpr std::uint8_t kAck = 0xF0;
inline constexpr std::uint8_t kNak = 0xE0;
// Largest command payload the device accepts; a longer frame is discarded unread.
inline constexpr std::size_t kMaxCommandPayload = 4096;

// A whole frame: start byte, header with the shortest length form, payload, XOR checksum,
// every 0x02 after the start byte doubled. corruptChecksum sends a checksum that is wrong.
Bytes EncodeFrame(std::uint8_t frameClass, const Bytes& payload, bool corruptChecksum = false);

struct ReceivedFrame {
  std::uint8_t header = 0;
  Bytes payload;
  Bytes raw;          // from the start byte to the checksum, as received
  bool checksumOk = false;
  std::uint8_t Class() const { return header & 0xF0; }
};

// Incremental reader of command frames. Feed bytes as they come; it returns each frame
// once its checksum byte has arrived. A 0x02 followed by anything but 0x02 starts a new
// frame, wherever the reader was. Headers whose class is not a command class (below 0x10
// or from 0xE0 up) and frames longer than kMaxCommandPayload are skipped.
class FrameReader {
 public:
  std::optional<ReceivedFrame> Feed(std::uint8_t byte);
  void Reset();

 private:
  enum class State { Idle, LenHigh, LenLow, Payload, Checksum };
  std::optional<ReceivedFrame> Handle(std::uint8_t byte);
  void StartFrame(std::uint8_t header);
  void AfterLength();

  State state_ = State::Idle;
  bool escape_ = false;
  std::uint8_t sum_ = 0;
  std::size_t length_ = 0;
  ReceivedFrame frame_;
};

}  // namespace zentor::sim
