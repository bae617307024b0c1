// What a command-line program does first: take its arguments as UTF-8 and make its output
// reach the console as UTF-8 bytes.
#pragma once

#include <string>
#include <vector>

namespace zentor {

// The program's arguments (argv[0] first) as UTF-8 strings. Linux hands them over as they
// are; Windows takes them from the UTF-16 command line, since the narrow argv holds them in
// the ANSI code page, where Greek or Cyrillic letters become '?'.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// Makes stdout and stderr carry bytes unchanged (no CR added before each LF) and the console
// show them as UTF-8, with the terminal's escape sequences understood. Nothing to do on Linux.
void UseUtf8Console();

}  // namespace zentor
