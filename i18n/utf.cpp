/*
 * Converts between UTF-8 and UTF-16 by decoding one code point at a time with NextCodePoint and
 * re-encoding it with AppendUtf16 or AppendUtf8. Utf8ToUtf16 gives up at the first malformed
 * sequence. PathText instead takes the offending byte as a code point of its own value and goes
 * on. Utf16ToUtf8 joins surrogate pairs and writes U+FFFD for a lone surrogate. No state is kept
 * between calls.
 */
#include "i18n/utf.h"

#include <cstdint>

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Decodes one code point at in[i], advancing i; false for a malformed sequence.
bool NextCodePoint(std::string_view in, std::size_t& i, char32_t& cp) {
  const auto lead = static_cast<unsigned char>(in[i]);
  std::size_t extra;
  char32_t min;
  if (lead < 0x80) {
    cp = lead;
    ++i;
    return true;
  } else if ((lead & 0xE0) == 0xC0) {
    extra = 1, cp = lead & 0x1F, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, cp = lead & 0x0F, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, cp = lead & 0x07, min = 0x10000;
  } else {
    return false;
  }
  // The lead byte and its extra continuation bytes must all lie inside in: with E2 82 left at the
  // end, two bytes remain against the three needed, so the sequence is refused before any read
  // past the end.
  if (in.size() - i <= extra) return false;
  for (std::size_t k = 1; k <= extra; ++k) {
    const auto c = static_cast<unsigned char>(in[i + k]);
    if (!IsContinuation(c)) return false;
    // Each continuation byte adds six low bits: for C3 A9 the lead leaves 0x03, and (0x03 << 6) |
    // 0x29 gives U+00E9.
    cp = (cp << 6) | (c & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
  // i moves only on success, so on failure it still points at the lead byte.
  i += extra + 1;
  return true;
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

void AppendUtf16(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out += static_cast<char16_t>(cp);
  } else {
    cp -= 0x10000;
    // For U+1F600 the offset 0xF600 splits into 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 =
    // 0xDE00.
    out += static_cast<char16_t>(0xD800 + (cp >> 10));
    out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  }
}

}  // namespace

bool Utf8ToUtf16(std::string_view in, std::u16string& out) {
  out.clear();
  std::size_t i = 0;
  while (i < in.size()) {
    char32_t cp;
    if (!NextCodePoint(in, i, cp)) return false;
    AppendUtf16(out, cp);
  }
  return true;
}

std::string Utf16ToUtf8(std::u16string_view in) {
  std::string out;
  for (std::size_t i = 0; i < in.size(); ++i) {
    const char16_t u = in[i];
    char32_t cp = u;
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < in.size() && in[i + 1] >= 0xDC00 &&
        in[i + 1] <= 0xDFFF) {
      // The inverse of AppendUtf16: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600, and
      // i skips the low half.
      cp = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (in[i + 1] - 0xDC00);
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      cp = kReplacement;
    }
    AppendUtf8(out, cp);
  }
  return out;
}


std::u16string PathText(std::string_view path) {
  std::u16string out;
  std::size_t i = 0;
  while (i < path.size()) {
    char32_t cp;
    const std::size_t start = i;
    if (!NextCodePoint(path, i, cp)) {
      // Not UTF-8: the byte stands for itself.
      out += static_cast<char16_t>(static_cast<unsigned char>(path[start]));
      i = start + 1;
      continue;
    }
    AppendUtf16(out, cp);
  }
  return out;
}
