// Frames as bytes: a command encoded for the line, a reply parsed from what the line gave.
#include "link/frames.h"

namespace {

constexpr std::uint8_t kStartByte = 0x02;
// The header bits that say how the payload length is carried.
constexpr std::uint8_t kLenTwoBytes = 0x08;
constexpr std::uint8_t kLenOneByte = 0x04;
constexpr std::uint8_t kLenInHeader = 0x03;
// Replies carry a class of 0xE0 or above; anything lower after a start byte is not ours.
constexpr std::uint8_t kLowestReplyHeader = 0xE0;

enum class Step { Idle, LengthHigh, LengthLow, Payload, Checksum };

// One frame being read. Header bytes, lengths, payload and checksum are the unescaped
// bytes; the escaping is undone by the caller's loop.
struct Frame {
  Step step = Step::Idle;
  std::size_t start = 0;  // offset of the frame's start byte
  std::uint8_t cls = 0;
  std::uint8_t sum = 0;
  std::size_t length = 0;
  std::vector<std::uint8_t> payload;

  void Begin(std::size_t at, std::uint8_t header) {
    *this = Frame{};
    start = at;
    if (header < kLowestReplyHeader) return;  // not a reply: idle until the next start
    cls = header & 0xF0;
    sum = header;
    // The low two bits count even when the length follows in one or two bytes.
    length = header & kLenInHeader;
    if (header & kLenTwoBytes) {
      step = Step::LengthHigh;
    } else if (header & kLenOneByte) {
      step = Step::LengthLow;
    } else {
      step = LengthKnown();
    }
  }

  Step LengthKnown() {
    if (length > kMaxReplyPayload) return Step::Idle;  // judged by the caller
    payload.reserve(length);
    return length == 0 ? Step::Checksum : Step::Payload;
  }

  // Bytes the frame still needs, at the least, before a verdict: the low length byte may
  // refuse it, the checksum completes or refuses it.
  std::size_t Owed() const {
    switch (step) {
      case Step::Idle:
        return 3;  // start, header, checksum of the smallest frame
      case Step::LengthHigh:
        return 2;
      case Step::LengthLow:
        return 1;
      case Step::Payload:
        return length - payload.size() + 1;
      case Step::Checksum:
        return 1;
    }
    return 1;
  }
};

ParsedReply Refuse(ReplyRefusal why, std::size_t used) {
  ParsedReply out;
  out.status = ReplyStatus::Refused;
  out.why = why;
  out.used = used;
  return out;
}

}  // namespace

std::size_t EncodeCommandFrame(std::uint8_t cls, std::span<const std::uint8_t> payload,
                               std::span<std::uint8_t> out) {
  const std::size_t length = payload.size();
  if (length > kMaxPayload || out.size() < 2 * (length + 4) + 1) return 0;
  std::size_t at = 0;
  std::uint8_t sum = 0;
  // Every byte after the start is doubled when it is 02; the checksum covers the bytes
  // before it, not their doubles.
  auto put = [&](std::uint8_t b) {
    out[at++] = b;
    if (b == kStartByte) out[at++] = b;
  };
  auto putSummed = [&](std::uint8_t b) {
    sum ^= b;
    put(b);
  };
  out[at++] = kStartByte;
  if (length <= kLenInHeader) {
    putSummed(static_cast<std::uint8_t>(cls | length));
  } else if (length <= 0xFF) {
    putSummed(cls | kLenOneByte);
    putSummed(static_cast<std::uint8_t>(length));
  } else {
    putSummed(cls | kLenTwoBytes);
    putSummed(static_cast<std::uint8_t>(length >> 8));
    putSummed(static_cast<std::uint8_t>(length & 0xFF));
  }
  for (const std::uint8_t b : payload) putSummed(b);
  put(sum);
  return at;
}

std::vector<std::uint8_t> CommandFrame(std::uint8_t cls, std::span<const std::uint8_t> payload) {
  std::vector<std::uint8_t> frame(kMaxCommandFrame);
  frame.resize(EncodeCommandFrame(cls, payload, frame));
  return frame;
}

ParsedReply ParseReply(std::span<const std::uint8_t> line) {
  Frame frame;
  std::size_t idleFrom = 0;  // while idle, where a byte may still matter
  bool escape = false;       // the byte before was an unpaired 02
  for (std::size_t i = 0; i < line.size(); ++i) {
    const std::uint8_t b = line[i];
    if (escape) {
      escape = false;
      if (b != kStartByte) {
        frame.Begin(i - 1, b);
        if (frame.step == Step::Idle) idleFrom = i + 1;
        continue;
      }
    } else if (b == kStartByte) {
      escape = true;
      continue;
    }
    // b is one unescaped byte of the frame in progress.
    frame.sum ^= b;
    switch (frame.step) {
      case Step::Idle:
        idleFrom = i + 1;
        break;
      case Step::LengthHigh:
        frame.length += 256 * b;
        frame.step = Step::LengthLow;
        break;
      case Step::LengthLow:
        frame.length += b;
        frame.step = frame.LengthKnown();
        if (frame.step == Step::Idle) return Refuse(ReplyRefusal::LengthTooLarge, i + 1);
        break;
      case Step::Payload:
        frame.payload.push_back(b);
        if (frame.payload.size() == frame.length) frame.step = Step::Checksum;
        break;
      case Step::Checksum: {
        if (frame.sum != 0) return Refuse(ReplyRefusal::BadChecksum, i + 1);
        ParsedReply out;
        out.status = ReplyStatus::Complete;
        out.cls = frame.cls;
        out.payload = std::move(frame.payload);
        out.used = i + 1;
        return out;
      }
    }
  }
  ParsedReply out;
  out.status = ReplyStatus::NeedMore;
  if (frame.step == Step::Idle) {
    // Nothing but noise so far, or a pending 02 that may start a frame.
    out.keepFrom = escape ? line.size() - 1 : idleFrom;
    out.needed = escape ? 2 : 3;
  } else {
    out.keepFrom = frame.start;
    out.needed = frame.Owed();
  }
  return out;
}
