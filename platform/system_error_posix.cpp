/*
 * On POSIX, error numbers are errno values, described by strerror.
 */
#include "platform/system_error.h"

#include <cerrno>
#include <cstring>

namespace zentor {

std::string SystemErrorText(int code) { return std::strerror(code); }

int LastFileError() { return errno; }

}  // namespace zentor
