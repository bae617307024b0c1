// UTF-8 (the terminal's and JSON's encoding) to and from UTF-16 (the record's texts).
#pragma once

#include <string>
#include <string_view>

namespace zentorctl {

// Well-formed UTF-8 to UTF-16; false on malformed input (out then holds a partial text).
bool Utf8ToUtf16(std::string_view in, std::u16string& out);

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view in);

}  // namespace zentorctl
