// Who and where the program runs, as records of its work name them.
#pragma once

#include <ctime>
#include <string>

namespace zentor {

// The computer's name; empty when the system does not say.
std::string HostName();
// The user's login name (LOGNAME, USER, else the account's; on Windows USERNAME); empty
// when none is known.
std::string LoginName();
// How far the local time at t is ahead of UTC, in seconds (negative behind it).
long UtcOffsetSeconds(std::time_t t);

}  // namespace zentor
