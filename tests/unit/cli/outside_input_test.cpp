// zentorctl's handling of what comes from outside: text quoted in messages, JSON it cannot
// hold, and values the device would keep but never show.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_error.h"
#include "cli/record_input.h"
#include "cli/terminal_text.h"
#include "cli/window_rules.h"

namespace zentorctl {
namespace {

// Copies each char into a byte, embedded NULs and bytes above 0x7F included, because the readers
// under test take raw bytes and not text.
std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// The message of the CliError that body throws, and its exit code.
template <typename Body>
std::pair<ExitCode, std::string> Refusal(Body body) {
  try {
    body();
  } catch (const CliError& e) {
    return {e.code(), e.what()};
  }
  // Reached only when body returned without throwing; the failure is non-fatal, so the empty
  // message returned here makes the caller's own checks fail as well.
  ADD_FAILURE() << "no CliError thrown";
  return {kExitOk, ""};
}

// Bytes that could act on a terminal come out as upper-case \xHH: ESC, other C0 controls, DEL, and
// a C1 control even when validly encoded as C2 9B. Every byte of an invalid UTF-8 sequence is
// escaped on its own, while valid multi-byte characters pass through unchanged. A backslash is
// doubled so that a real "\x41" in the input cannot pass for an escape.
TEST(TerminalText, EscapesWhatCouldActOnTheTerminal) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  };
  const std::vector<Case> cases{
      {"plain", "config/a b.qvc", "config/a b.qvc"},
      {"escape sequence", "\x1b[31mred", "\\x1B[31mred"},
      {"line end and tab", "a\nb\tc\r", "a\\x0Ab\\x09c\\x0D"},
      {"DEL", "a\x7f", "a\\x7F"},
      {"NUL inside", std::string("a\0b", 3), "a\\x00b"},
      {"backslash", "a\\x41", "a\\\\x41"},
      {"valid UTF-8 kept", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xba",
       "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xba"},
      {"C1 control (CSI)", "a\xc2\x9bm", "a\\xC2\\x9Bm"},
      {"stray byte", "a\xffz", "a\\xFFz"},
      {"cut sequence at the end", "a\xe2\x82", "a\\xE2\\x82"},
      {"overlong slash", "\xc0\xaf", "\\xC0\\xAF"},
      {"surrogate", "\xed\xa0\x80", "\\xED\\xA0\\x80"},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
  };
  // The case name goes into the failure message so a mismatch points to its row.
  for (const Case& c : cases) EXPECT_EQ(TerminalText(c.in), c.out) << c.name;
}

TEST(TerminalText, CutsLongTextAtACharacter) {
  // The limit counts bytes: 6 bytes cut to 3 get "..." added, while 3 bytes at a limit of 3 stay
  // as they are with no marker.
  EXPECT_EQ(TerminalText("abcdef", 3), "abc...");
  EXPECT_EQ(TerminalText("abc", 3), "abc");
  // The limit falls inside the two bytes of an e-acute: the whole character stays.
  EXPECT_EQ(TerminalText("ab\xc3\xa9z", 3), "ab\xc3\xa9...");
}

TEST(TerminalText, LinesKeepTheirEnds) {
  // Line breaks survive as real newlines while the ESC inside a line is escaped; input without a
  // final newline does not gain one.
  EXPECT_EQ(TerminalLines("head:\n  a\x1b\n  b\n"), "head:\n  a\\x1B\n  b\n");
  EXPECT_EQ(TerminalLines("one"), "one");
}

TEST(JsonInput, NumberBeyondADoubleIsBadInputWithAShortMessage) {
  // 1e400 and -1e400 both lie beyond the largest double, so overflow in either direction must be
  // refused with exit code kExitBadInput and one fixed short message.
  for (const std::string text : {"{\"frequencyKHz\": 1e400}", "{\"lcn\": -1e400}"}) {
    const auto [code, message] = Refusal([&] { ReadRecordJson(Bytes(text), "in.json", false); });
    EXPECT_EQ(code, kExitBadInput) << text;
    EXPECT_EQ(message, "in.json: not valid JSON: a number out of range") << text;
  }
}

TEST(JsonInput, MessagesQuoteOutsideTextEscaped) {
  struct Case {
    const char* name;
    std::string path;
    std::string json;
    std::string expected;  // a part of the message
  };
  const std::vector<Case> cases{
      {"file name", "\x1b]0;title\x07.json", "[]",
       "\\x1B]0;title\\x07.json: expected a JSON object"},
      {"unknown field name", "in.json", "{\"a\\u001b[2J\": 1}", "unknown field name 'a\\x1B[2J'"},
      {"name given twice", "in.json", "{\"\\u0007\": 1, \"\\u0007\": 2}",
       "field '\\x07' is given twice"},
      {"bad bytes the parser read", "in.json", "{\"lcn\xff\": 1}", "\\xFF"},
  };
  for (const Case& c : cases) {
    // Every case is refused as bad input, and its message must contain the escaped form of the
    // outside text.
    const auto [code, message] = Refusal([&] { ReadRecordJson(Bytes(c.json), c.path, false); });
    EXPECT_EQ(code, kExitBadInput) << c.name;
    EXPECT_NE(message.find(c.expected), std::string::npos) << c.name << ": " << message;
    // A newline or a byte at 0x20 or above is allowed; since bytes are compared unsigned, high
    // bytes also pass this check, so the raw 0xFF is looked for on its own below.
    for (char ch : message) {
      EXPECT_TRUE(ch == '\n' || static_cast<unsigned char>(ch) >= 0x20) << c.name;
    }
    EXPECT_EQ(message.find('\xff'), std::string::npos) << c.name;
  }
}

// A mistyped field name is answered with the one it most likely meant; a name near none, or
// as near two, gets no guess.
TEST(JsonInput, AMistypedFieldNameSuggestsTheNearest) {
  struct Case {
    const char* key;
    const char* suggestion;  // empty: none
  };
  const std::vector<Case> cases{
      {"frequncyKHz", "frequencyKHz"},   // a letter left out
      {"FrequencyKhz", "frequencyKHz"},  // case alone
      {"servicename", "serviceName"},
      {"lnc", "lcn"},                    // two letters swapped: two edits
      {"colour", ""},
      {"x", ""},
  };
  for (const Case& c : cases) {
    // Builds a one-field object such as {"lnc": 1}, so the only fault in it is the unknown name.
    const std::string json = std::string("{\"") + c.key + "\": 1}";
    const auto [code, message] = Refusal([&] { ReadRecordJson(Bytes(json), "in.json", false); });
    EXPECT_EQ(code, kExitBadInput) << c.key;
    EXPECT_NE(message.find(std::string("unknown field name '") + c.key + "'"), std::string::npos)
        << message;
    // An empty suggestion means the message must not guess at all; otherwise it must name exactly
    // the expected field inside "(did you mean ...?)".
    if (*c.suggestion) {
      EXPECT_NE(message.find(std::string("(did you mean ") + c.suggestion + "?)"),
                std::string::npos) << message;
    } else {
      EXPECT_EQ(message.find("did you mean"), std::string::npos) << message;
    }
  }
}

TEST(JsonInput, ParserMessageIsCutWhenLong) {
  // The parser quotes what it last read: here a whole unterminated string.
  const std::string text = "{\"serviceName\": \"" + std::string(5000, 'x');
  const auto [code, message] = Refusal([&] { ReadRecordJson(Bytes(text), "in.json", false); });
  EXPECT_EQ(code, kExitBadInput);
  EXPECT_LT(message.size(), 400u);
}

TEST(RecordFileInput, FileNameInTheMessageIsEscaped) {
  const auto [code, message] = Refusal([] {
    // Three bytes are not a whole QV360XR record; the file name carries a high byte and an ESC.
    DecodeRecordFile({1, 2, 3}, RecordLayout::QV360XR, "cut\xae\x1b.itc");
  });
  EXPECT_EQ(code, kExitBadInput);
  // rfind with position 0 only matches at the start, so this checks that the message begins with
  // the escaped name.
  EXPECT_EQ(message.rfind("cut\\xAE\\x1B.itc: not a complete QV360XR configuration record", 0), 0u)
      << message;
}

// lcnKind values 3 and 255 on both layouts: the encoder rewrites the caller's record to 0, writes
// a note to diag, and the bytes it returns decode back to 0.
TEST(WindowWrites, LcnKindAboveTwoIsSentAsEveryReadShowsIt) {
  for (const RecordLayout layout : {RecordLayout::QV740XR, RecordLayout::QV360XR}) {
    for (const std::int32_t given : {3, 255}) {
      ConfigRecord record;
      record.lcnKind = given;
      std::ostringstream diag;
      const std::vector<std::uint8_t> sent = EncodeAsWindowWrites(record, layout, 29, diag);
      EXPECT_EQ(record.lcnKind, 0);
      EXPECT_NE(
          diag.str().find("note: lcnKind is written as 0 (was " + std::to_string(given) + ")"),
          std::string::npos)
          << diag.str();
      ConfigRecord read;
      // ASSERT stops this round if decoding fails, so read is never checked after a failed decode.
      ASSERT_TRUE(DecodeConfigRecord(sent.data(), sent.size(), layout, read));
      EXPECT_EQ(read.lcnKind, 0);
    }
  }
  // 0 to 2 travel as they are, without a note.
  ConfigRecord record;
  record.lcnKind = 2;
  std::ostringstream diag;
  EncodeAsWindowWrites(record, RecordLayout::QV740XR, 29, diag);
  EXPECT_EQ(record.lcnKind, 2);
  EXPECT_EQ(diag.str().find("lcnKind"), std::string::npos);
}

}  // namespace
}  // namespace zentorctl
