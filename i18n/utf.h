// UTF-8 (file names, the terminal, JSON) to and from UTF-16 (texts of the records and messages).
#pragma once

#include <string>
#include <string_view>

// Well-formed UTF-8 to UTF-16; false on malformed input (out then holds a partial text).
bool Utf8ToUtf16(std::string_view in, std::u16string& out);

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view in);

// A file path for a message: UTF-8 where it is, and a byte that is not stands for itself.
std::u16string PathText(std::string_view path);
// Any text of the system's (error messages in the user's language, names) for a message, as
// PathText reads it: never widened byte by byte.
inline std::u16string TextFromUtf8(std::string_view text) { return PathText(text); }

