#include "platform/host_identity.h"

#include <windows.h>

#include <cstdlib>

#include "platform/file_path.h"

namespace zentor {

std::string HostName() {
  char name[MAX_COMPUTERNAME_LENGTH + 1];
  DWORD size = sizeof name;
  return GetComputerNameA(name, &size) ? std::string(name, size) : std::string();
}

std::string LoginName() {
  const char* user = std::getenv("USERNAME");
  return user ? user : "";
}

long UtcOffsetSeconds(std::time_t t) {
  // From the two broken-down times: Windows' struct tm has no tm_gmtoff.
  std::tm local = LocalTime(t), utc = UtcTime(t);
  utc.tm_isdst = local.tm_isdst;
  return static_cast<long>(std::difftime(std::mktime(&local), std::mktime(&utc)));
}

}  // namespace zentor
