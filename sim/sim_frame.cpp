// The device's frame encoder and incremental frame reader.
#include "sim/sim_frame.h"

namespace zentor::sim {
namespace {

// Every 0x02 is sent twice, so the reader can tell a data 0x02 from the start of a new frame.
// EncodeFrame pushes the start byte itself directly, unstuffed.
void PutStuffed(Bytes& out, std::uint8_t b) {
  out.push_back(b);
  if (b == kStartByte) out.push_back(b);
}

}  // namespace

Bytes EncodeFrame(std::uint8_t frameClass, const Bytes& payload, bool corruptChecksum) {
  Bytes head;
  const std::size_t n = payload.size();
  const std::uint8_t cls = frameClass & 0xF0;
  // The shortest length form is chosen: up to 3 bytes fit in the header's low two bits; 4..255 set
  // bit 0x04 and add one length byte; longer payloads set 0x08 and add two bytes, high first. For
  // example, a 300-byte payload gives header cls|0x08, then 0x01, 0x2C.
  if (n <= 3) {
    head.push_back(static_cast<std::uint8_t>(cls | n));
  } else if (n <= 255) {
    head.push_back(cls | 0x04);
    head.push_back(static_cast<std::uint8_t>(n));
  } else {
    head.push_back(cls | 0x08);
    head.push_back(static_cast<std::uint8_t>(n >> 8));
    head.push_back(static_cast<std::uint8_t>(n & 0xFF));
  }
  Bytes out{kStartByte};
  // The checksum is the XOR of the unstuffed header, length bytes and payload. A frame XORed
  // together with its checksum gives 0, which FrameReader checks.
  std::uint8_t sum = 0;
  for (std::uint8_t b : head) {
    sum ^= b;
    PutStuffed(out, b);
  }
  for (std::uint8_t b : payload) {
    sum ^= b;
    PutStuffed(out, b);
  }
  // XOR with a nonzero constant always changes the sum, so the receiver's check fails.
  if (corruptChecksum) sum ^= 0x5A;
  PutStuffed(out, sum);
  return out;
}

void FrameReader::Reset() {
  state_ = State::Idle;
  escape_ = false;
  frame_ = ReceivedFrame{};
}

// After a 0x02 the next byte decides: a second 0x02 is data; anything else is taken as a new
// header, dropping any partial frame.
std::optional<ReceivedFrame> FrameReader::Feed(std::uint8_t byte) {
  if (escape_) {
    escape_ = false;
    if (byte != kStartByte) {
      StartFrame(byte);
      return std::nullopt;
    }
    frame_.raw.push_back(byte);  // the second byte of a doubled 0x02
    return Handle(byte);
  }
  if (byte == kStartByte) {
    escape_ = true;
    frame_.raw.push_back(byte);
    return std::nullopt;
  }
  frame_.raw.push_back(byte);
  return Handle(byte);
}

void FrameReader::StartFrame(std::uint8_t header) {
  frame_ = ReceivedFrame{};
  frame_.raw = {kStartByte, header};
  const std::uint8_t cls = header & 0xF0;
  // A non-command class leaves the reader Idle, and later bytes are discarded until the next start
  // byte.
  if (cls < 0x10 || cls >= 0xE0) {
    state_ = State::Idle;
    return;
  }
  frame_.header = header;
  sum_ = header;
  // Bit 0x08 is tested before 0x04. For the one-byte form the low bits are normally 0, so length_
  // is just the following byte.
  length_ = header & 0x03;
  if (header & 0x08) {
    state_ = State::LenHigh;
  } else if (header & 0x04) {
    state_ = State::LenLow;
  } else {
    AfterLength();
  }
}

void FrameReader::AfterLength() {
  // An over-long frame goes Idle, so its remaining bytes are discarded without being buffered.
  if (length_ > kMaxCommandPayload) {
    state_ = State::Idle;
    return;
  }
  frame_.payload.reserve(length_);
  // A zero-length frame goes straight to its checksum byte.
  state_ = length_ == 0 ? State::Checksum : State::Payload;
}

std::optional<ReceivedFrame> FrameReader::Handle(std::uint8_t byte) {
  switch (state_) {
    case State::Idle:
      // Bytes outside a frame are dropped and raw stays empty, so line noise never ends up in a
      // frame's raw bytes.
      frame_.raw.clear();
      return std::nullopt;
    case State::LenHigh:
      sum_ ^= byte;
      length_ += 256u * byte;
      state_ = State::LenLow;
      return std::nullopt;
    case State::LenLow:
      sum_ ^= byte;
      length_ += byte;
      AfterLength();
      return std::nullopt;
    case State::Payload:
      sum_ ^= byte;
      frame_.payload.push_back(byte);
      if (frame_.payload.size() == length_) state_ = State::Checksum;
      return std::nullopt;
    case State::Checksum: {
      sum_ ^= byte;
      ReceivedFrame done = std::move(frame_);
      // sum_ already holds the header, length and payload, so a correct checksum brings it to 0.
      // For example, header 0x21 with payload 05 needs checksum 0x24. A bad frame is still
      // returned, with checksumOk false.
      done.checksumOk = sum_ == 0;
      Reset();
      return done;
    }
  }
  return std::nullopt;
}

}  // namespace zentor::sim
