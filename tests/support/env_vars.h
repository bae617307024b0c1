// Setting and removing process environment variables in tests, on Linux and on Windows
// (which has _putenv_s instead of setenv and unsetenv).
#pragma once

#include <cstdlib>
#include <ctime>
#include <string>

namespace testsupport {

#ifdef _WIN32
inline bool SetEnv(const std::string& name, const std::string& value) {
  return _putenv_s(name.c_str(), value.c_str()) == 0;
}
inline bool UnsetEnv(const std::string& name) { return _putenv_s(name.c_str(), "") == 0; }
inline void ReadTimeZone() { _tzset(); }
#else
inline bool SetEnv(const std::string& name, const std::string& value) {
  return setenv(name.c_str(), value.c_str(), 1) == 0;
}
inline bool UnsetEnv(const std::string& name) { return unsetenv(name.c_str()) == 0; }
inline void ReadTimeZone() { tzset(); }
#endif

}  // namespace testsupport
