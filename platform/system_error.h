// The text of an error number of the system, for messages.
#pragma once

#include <string>

namespace zentor {

// The system's own description of code, as UTF-8 without a trailing line end or full stop:
// strerror's text of an errno value on Linux; on Windows FormatMessageW's text of a Win32
// error (GetLastError) or an HRESULT, in the user's language. An unknown number gives
// "error <code>".
std::string SystemErrorText(int code);

// The error number of the last failed call of the C runtime on a file (fopen, open, fread),
// in the numbering SystemErrorText reads: errno on Linux; on Windows the Win32 error behind
// it (_doserrno), since errno there is the runtime's coarse translation of it.
int LastFileError();

}  // namespace zentor
