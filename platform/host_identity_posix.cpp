/*
 * Names the host and the user, and gives the UTC offset, using POSIX calls.
 */
#include "platform/host_identity.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/file_path.h"

namespace zentor {

std::string HostName() {
  char name[256] = {};
  // The length given is one less than the buffer, so a cut-off name still ends in a zero.
  if (gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

std::string LoginName() {
  if (const char* user = std::getenv("LOGNAME"); user && *user) return user;
  if (const char* user = std::getenv("USER"); user && *user) return user;
  if (const passwd* pw = getpwuid(getuid())) return pw->pw_name;
  return {};
}

long UtcOffsetSeconds(std::time_t t) { return LocalTime(t).tm_gmtoff; }

}  // namespace zentor
