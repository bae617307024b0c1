/*
 * Escapes outside text for terminal output. ASCII controls, DEL, C1 controls and any byte outside
 * valid UTF-8 become \xHH, a backslash is doubled, and valid UTF-8 passes through unchanged.
 * TerminalText walks the text one character at a time and uses Utf8Length to decide whether a byte
 * at or above 0x80 starts a well-formed sequence. TerminalLines splits on '\n' and escapes each
 * piece, so line breaks survive and every other control is escaped.
 */
#include "cli/terminal_text.h"

#include <cstdint>

namespace zentorctl {
namespace {

// The length of the valid UTF-8 sequence at text[at] (shortest form, no surrogates, at most
// U+10FFFF), or 0.
std::size_t Utf8Length(std::string_view text, std::size_t at, char32_t& code) {
  // Overlong forms are refused in two ways: leads 0xC0 and 0xC1 never reach a length, and min
  // catches longer ones. For example, E0 80 80 decodes to 0, which is below 0x800, so the result
  // is 0. F4 90 80 80 gives 0x110000, and ED A0 80 gives the surrogate 0xD800; both return 0.
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(at);
  std::size_t length = 0;
  char32_t min = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, code = lead & 0x1F, min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, code = lead & 0x0F, min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, code = lead & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text counts as invalid, so the caller escapes its bytes
  // one at a time.
  if (at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(at + i) & 0x3F);
  }
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

void AppendEscaped(std::string& out, std::uint8_t b) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  out += "\\x";
  out += kDigits[b >> 4];
  out += kDigits[b & 0x0F];
}

}  // namespace

std::string TerminalText(std::string_view text, std::size_t limit) {
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    // limit counts input bytes and is checked only before a character, so a multi-byte character
    // is never split. With limit 5, "abcd" followed by "é" and "x" writes the é whole, reaches at
    // 6 and then appends "...". Escapes make the output longer than the input.
    if (at >= limit) {
      out += "...";
      break;
    }
    const auto b = static_cast<std::uint8_t>(text[at]);
    if (b < 0x80) {
      if (b < 0x20 || b == 0x7F) {
        AppendEscaped(out, b);
      } else if (b == '\\') {
        out += "\\\\";
      } else {
        out += static_cast<char>(b);
      }
      ++at;
      continue;
    }
    char32_t code = 0;
    const std::size_t length = Utf8Length(text, at, code);
    // A valid sequence with code at most 0x9F can only be C2 80 to C2 9F, which is U+0080 to
    // U+009F. Both of its bytes are escaped, for example as \xC2\x85.
    if (length == 0 || code <= 0x9F) {  // not UTF-8, or a C1 control
      for (std::size_t i = 0; i < (length == 0 ? 1 : length); ++i) {
        AppendEscaped(out, static_cast<std::uint8_t>(text[at + i]));
      }
      at += length == 0 ? 1 : length;
      continue;
    }
    out.append(text.substr(at, length));
    at += length;
  }
  return out;
}

std::string TerminalLines(std::string_view text) {
  std::string out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find('\n', start);
    // A count of npos takes the rest of the text. A text ending in '\n' leaves an empty last
    // piece, so the output ends in '\n' too.
    out += TerminalText(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return out;
    out += '\n';
    start = end + 1;
  }
}

}  // namespace zentorctl
