// Win32 errors are described by the system in the user's language through FormatMessageW;
// strerror knows only the C runtime's errno values and would misread a Win32 number.
#include "platform/system_error.h"

#include <windows.h>

#include <cerrno>
#include <cstdlib>
#include <cwctype>
#include <string_view>

namespace zentor {
namespace {

std::string Utf8(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), size,
                      nullptr, nullptr);
  return out;
}

}  // namespace

std::string SystemErrorText(int code) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring_view message(text != nullptr ? text : L"", length);
  // The system's texts end with a full stop and CR LF, which a message adds itself.
  while (!message.empty() && (std::iswspace(message.back()) || message.back() == L'.'))
    message.remove_suffix(1);
  std::string result = message.empty() ? "error " + std::to_string(code) : Utf8(message);
  LocalFree(text);
  return result;
}

int LastFileError() {
  const unsigned long win32 = _doserrno;
  return win32 != 0 ? static_cast<int>(win32) : ERROR_GEN_FAILURE;
}

}  // namespace zentor
