// Test doubles for the reporting seam of the device workflows: one recorder for the
// progress operations and the prompts, keeping everything in one ordered list, with scripted
// answers for file choices and yes/no questions. A prompt nobody scripted is counted.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "progress/report.h"
#include "tests/support/temp_files.h"

namespace zentor::testing {

using Bytes = std::vector<std::uint8_t>;

struct ReportEvent {
  enum Kind { Message, Bar, Responsive, Box, Question, Tone, Choice };
  Kind kind = Message;
  std::u16string text;
  std::int64_t a = 0;  // duration / range / frequency
  std::int64_t b = 0;  // position / ms
  bool wait = false;
  bool operator==(const ReportEvent&) const = default;
};

inline ReportEvent MessageEvent(std::u16string text, int ms, bool wait) {
  return {ReportEvent::Message, std::move(text), ms, 0, wait};
}
inline ReportEvent BarEvent(std::int64_t range, std::int64_t position) {
  return {ReportEvent::Bar, {}, range, position, false};
}
inline ReportEvent ResponsiveEvent() { return {ReportEvent::Responsive, {}, 0, 0, false}; }

class ReportRecorder final : public ProgressOps, public Prompts {
 public:
  ReportRecorder() {
    SetProgressOps(this);
    SetPrompts(this);
  }
  ~ReportRecorder() override {
    SetProgressOps(nullptr);
    SetPrompts(nullptr);
  }

  // --- script ---
  std::deque<std::string> chosenFiles;  // answers of ChooseFile, in order
  std::deque<bool> answers;             // answers of AskYesNo, in order

  // --- record ---
  std::vector<ReportEvent> events;
  std::vector<FileChoice> choices;
  int unexpectedPrompts = 0;

  void ShowProgressMessage(const std::u16string& text, int durationMs, bool wait) override {
    events.push_back(MessageEvent(text, durationMs, wait));
  }
  void SetProgress(std::int64_t range, std::int64_t position) override {
    events.push_back(BarEvent(range, position));
  }
  void KeepResponsive() override { events.push_back(ResponsiveEvent()); }

  void MessageBox(const std::u16string& text, Icon) override {
    events.push_back({ReportEvent::Box, text, 0, 0, false});
  }
  bool AskYesNo(const std::u16string& text) override {
    events.push_back({ReportEvent::Question, text, 0, 0, false});
    if (answers.empty()) {
      ++unexpectedPrompts;
      return false;
    }
    const bool answer = answers.front();
    answers.pop_front();
    return answer;
  }
  void Beep(int freqHz, int ms) override {
    events.push_back({ReportEvent::Tone, {}, freqHz, ms, false});
  }
  std::string ChooseFile(const FileChoice& choice) override {
    choices.push_back(choice);
    events.push_back({ReportEvent::Choice, choice.title, 0, 0, false});
    if (chosenFiles.empty()) {
      ++unexpectedPrompts;
      return {};
    }
    std::string path = chosenFiles.front();
    chosenFiles.pop_front();
    return path;
  }

  std::vector<ReportEvent> Of(ReportEvent::Kind kind) const {
    std::vector<ReportEvent> out;
    for (const ReportEvent& e : events) {
      if (e.kind == kind) out.push_back(e);
    }
    return out;
  }
  std::vector<std::u16string> Texts(ReportEvent::Kind kind) const {
    std::vector<std::u16string> out;
    for (const ReportEvent& e : Of(kind)) out.push_back(e.text);
    return out;
  }
  int Count(ReportEvent::Kind kind) const { return static_cast<int>(Of(kind).size()); }
};

using TempFolder = testsupport::TempDir;
using testsupport::ReadBytes;
using testsupport::WriteBytes;

// Bytes 0, 1, 2 ... 250, 0, 1 ...: a pattern in which a shifted or repeated block shows.
inline std::vector<std::uint8_t> Pattern(std::size_t size, std::uint8_t seed = 0) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>((i + seed) % 251);
  return bytes;
}

}  // namespace zentor::testing
