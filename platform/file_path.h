// File names are UTF-8 strings throughout the program. These turn one into the system's
// own path type and open files by it, so a folder or file name in any script works on every
// system: on Linux they pass the bytes through, on Windows they go through the UTF-16 API
// (a narrow name there would be read in the ANSI code page, and Greek or Cyrillic letters
// would become '?').
#pragma once

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>

namespace zentor {

// The path named by the UTF-8 string utf8.
std::filesystem::path PathFromUtf8(const std::string& utf8);

// The path's name as a UTF-8 string.
std::string PathToUtf8(const std::filesystem::path& path);

// std::fopen for a UTF-8 file name; mode as fopen's ("rb", "ab", ...).
std::FILE* OpenFile(const std::string& utf8, const char* mode);

// A read-only file descriptor for ::read and ::close, or -1 with errno set. It is not
// inherited by child processes.
int OpenReadOnly(const std::string& utf8);

// The local time of t (localtime_r where there is one).
std::tm LocalTime(std::time_t t);

// The UTC time of t.
std::tm UtcTime(std::time_t t);

}  // namespace zentor
