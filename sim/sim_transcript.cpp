// The simulator's frame transcript.
#include "sim/sim_transcript.h"

namespace zentor::sim {
namespace {

// Writes two uppercase hex digits per byte, with one space between bytes and none at the end:
// {0x02, 0xA3} gives "02 A3". Reserving three characters per byte covers that length.
std::string Hex(const Bytes& bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 3);
  for (std::uint8_t b : bytes) {
    if (!out.empty()) out += ' ';
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0F];
  }
  return out;
}

}  // namespace

std::string FormatTranscriptLine(const TranscriptEntry& e) {
  char head[64];
  // The time count is divided by 1000 and printed as milliseconds with three decimals in a
  // ten-wide field. "ok " carries a trailing space so that it is as wide as "BAD" and the columns
  // line up.
  std::snprintf(head, sizeof head, "%10.3f ms %s %02X %s", e.time.count() / 1000.0,
                e.direction == Direction::Received ? "RX" : "TX", e.frameClass,
                e.checksumOk ? "ok " : "BAD");
  return std::string(head) + "  payload: " + Hex(e.payload) + "  raw: " + Hex(e.raw);
}

bool TranscriptLog::OpenFile(const std::string& path) {
  std::lock_guard lock(mutex_);
  // An empty path means no file is wanted and counts as success. Any other path is opened for
  // appending, so earlier transcripts are kept.
  if (path.empty()) return true;
  file_ = std::fopen(path.c_str(), "a");
  return file_ != nullptr;
}

void TranscriptLog::CloseFile() {
  std::lock_guard lock(mutex_);
  if (file_) std::fclose(file_);
  file_ = nullptr;
}

void TranscriptLog::Add(TranscriptEntry entry) {
  std::lock_guard lock(mutex_);
  if (file_) {
    // Each line is flushed as soon as it is written, so the file holds every frame even if the
    // process ends abruptly.
    std::fprintf(file_, "%s\n", FormatTranscriptLine(entry).c_str());
    std::fflush(file_);
  }
  entries_.push_back(std::move(entry));
}

std::vector<TranscriptEntry> TranscriptLog::Entries() const {
  std::lock_guard lock(mutex_);
  // Returns a copy taken under the lock, so callers can walk it while other threads keep adding.
  return entries_;
}

void TranscriptLog::Clear() {
  std::lock_guard lock(mutex_);
  // Only the in-memory entries go. Lines already written to the file stay there.
  entries_.clear();
}

}  // namespace zentor::sim
