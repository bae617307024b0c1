// ASCII-only case handling for file names and digests: the fixed names, extensions and
// hexadecimal digits of this program are ASCII, and no locale may change how they compare.
#pragma once

#include <string>
#include <string_view>

inline char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
inline char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

inline std::string AsciiUpper(std::string text) {
  for (char& c : text) c = AsciiUpper(c);
  return text;
}

// ASCII text (numbers, system messages) as UTF-16.
inline std::u16string AsciiToUtf16(std::string_view text) {
  return std::u16string(text.begin(), text.end());
}
inline std::u16string DecimalText(long long value) { return AsciiToUtf16(std::to_string(value)); }

// Whether text ends with suffix, ASCII letters compared without regard to case.
inline bool EndsWithIgnoringCase(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  const std::string_view tail = text.substr(text.size() - suffix.size());
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    if (AsciiLower(tail[i]) != AsciiLower(suffix[i])) return false;
  }
  return true;
}
