// Text from outside (file names, JSON names and values, parser messages) as zentorctl quotes
// it in its messages: nothing in it can move the cursor, change colours or garble the line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zentorctl {

// text with every control character (below 0x20, DEL, U+0080 to U+009F) and every byte that
// is not part of valid UTF-8 written as \xHH (one per byte), and a backslash as \\; valid
// UTF-8 otherwise as it is. Longer than limit bytes, the text is cut at a character and
// "..." appended.
std::string TerminalText(std::string_view text, std::size_t limit = std::string_view::npos);

// Several lines: each escaped as TerminalText does, the line ends kept.
std::string TerminalLines(std::string_view text);

}  // namespace zentorctl
