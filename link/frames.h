// Frames as they travel on the line: commands encoded, replies parsed. Both are plain
// functions of bytes, with no state between calls.
//
// On the line a frame is a start byte 02, a header (the reply class in its high nibble and
// how the payload length is carried in its low one), the length, the payload and an XOR
// checksum of everything after the start byte. Every 02 after the start is doubled; an 02
// followed by any other byte starts a new frame whose header is that byte. A header below
// E0 is no reply: its frame is skipped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "link/protocol.h"

// The longest command frame: start, header, two length bytes, payload, checksum, every byte
// after the start doubled.
inline constexpr std::size_t kMaxCommandFrame = 2 * (kMaxPayload + 4) + 1;

// Writes the frame of command cls carrying payload to out, in the shortest length form, and
// returns its length. A payload over kMaxPayload, or an out too small for the frame, gives
// 0 and nothing written.
std::size_t EncodeCommandFrame(std::uint8_t cls, std::span<const std::uint8_t> payload,
                               std::span<std::uint8_t> out);
// The same frame as its own bytes (empty for a payload over kMaxPayload).
std::vector<std::uint8_t> CommandFrame(std::uint8_t cls, std::span<const std::uint8_t> payload);

// The largest payload a reply may declare.
inline constexpr std::size_t kMaxReplyPayload = 4096;

enum class ReplyStatus {
  Complete,  // a whole reply with a good checksum
  NeedMore,  // no verdict yet: more bytes are needed
  Refused,   // the frame can never be a good reply
};

enum class ReplyRefusal {
  None,
  BadChecksum,     // the checksum does not cancel the frame's bytes
  LengthTooLarge,  // the declared length exceeds kMaxReplyPayload
};

struct ParsedReply {
  ReplyStatus status = ReplyStatus::NeedMore;
  // Complete: the reply class (header & F0, so REPLY_ACK or REPLY_NAK) and the payload
  // without its doubled 02s.
  std::uint8_t cls = 0;
  std::vector<std::uint8_t> payload;
  // Complete and Refused: how many bytes the frame took, up to its checksum or to the byte
  // that refused it; whatever follows belongs to no reply.
  std::size_t used = 0;
  // NeedMore: at least this many more bytes before a verdict (the checksum alone is one,
  // and more may be doubled), so a caller need not ask again before they are there; and the
  // offset before which no byte can matter any more: the start of the frame in progress, so
  // a caller may drop what lies before it.
  std::size_t needed = 0;
  std::size_t keepFrom = 0;
  ReplyRefusal why = ReplyRefusal::None;
};

// The first reply in line, everything read since the caller began listening (less what an
// earlier call said may be dropped): the reply, or what is still missing, or why its frame
// is refused. Bytes before a frame's start are noise and skipped.
ParsedReply ParseReply(std::span<const std::uint8_t> line);
