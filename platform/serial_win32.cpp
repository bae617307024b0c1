// Windows serial ports: "\\.\COMn" opened without sharing, 115200 8N1 without flow
// control, and per-call time-outs so a read returns as soon as a byte has come.
#include <windows.h>

#include <string>

#include "platform/serial_port.h"

namespace zentor {
namespace {

// The single place where Windows error codes become link statuses.
IoStatus StatusForError(DWORD error) {
  switch (error) {
    case ERROR_OPERATION_ABORTED:
    case ERROR_BAD_COMMAND:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEVICE_REMOVED:
    case ERROR_GEN_FAILURE:
    case ERROR_INVALID_HANDLE:
      return IoStatus::HangUp;  // the USB device went away under the handle
    default:
      return IoStatus::Failed;
  }
}

DWORD Clamp(std::chrono::milliseconds t) {
  if (t.count() <= 0) return 0;
  return t.count() >= MAXDWORD ? MAXDWORD - 1 : static_cast<DWORD>(t.count());
}

class Win32SerialPort final : public SerialPort {
 public:
  explicit Win32SerialPort(HANDLE h) : handle_(h) {}
  ~Win32SerialPort() override { CloseHandle(handle_); }
  Win32SerialPort(const Win32SerialPort&) = delete;
  Win32SerialPort& operator=(const Win32SerialPort&) = delete;

  IoResult Read(std::uint8_t* buffer, std::size_t maxBytes,
                std::chrono::milliseconds timeout) override {
    // MAXDWORD interval and multiplier with a constant: return at the first byte, or
    // after the constant with nothing. A constant of 0 takes only what is pending.
    COMMTIMEOUTS t{};
    t.ReadIntervalTimeout = MAXDWORD;
    t.ReadTotalTimeoutMultiplier = timeout.count() > 0 ? MAXDWORD : 0;
    t.ReadTotalTimeoutConstant = Clamp(timeout);
    IoResult r;
    DWORD got = 0;
    const DWORD want = maxBytes > MAXDWORD ? MAXDWORD : static_cast<DWORD>(maxBytes);
    if (!SetCommTimeouts(handle_, &t) || !ReadFile(handle_, buffer, want, &got, nullptr)) {
      r.osError = static_cast<int>(GetLastError());
      r.status = StatusForError(static_cast<DWORD>(r.osError));
      return r;
    }
    r.count = got;
    return r;
  }

  IoResult Write(const std::uint8_t* data, std::size_t size,
                 std::chrono::milliseconds timeout) override {
    COMMTIMEOUTS t{};
    t.WriteTotalTimeoutConstant = Clamp(timeout) == 0 ? 1 : Clamp(timeout);
    IoResult r;
    DWORD put = 0;
    const DWORD want = size > MAXDWORD ? MAXDWORD : static_cast<DWORD>(size);
    if (!SetCommTimeouts(handle_, &t) || !WriteFile(handle_, data, want, &put, nullptr)) {
      r.osError = static_cast<int>(GetLastError());
      r.status = StatusForError(static_cast<DWORD>(r.osError));
      r.count = put;
      return r;
    }
    r.count = put;
    r.status = put < size ? IoStatus::Timeout : IoStatus::Ok;
    return r;
  }

 private:
  HANDLE handle_;
};

OpenResult Refuse(DWORD error) {
  OpenResult r;
  r.osError = static_cast<int>(error);
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      r.error = OpenError::NotFound;
      r.reason = "not found";
      break;
    case ERROR_ACCESS_DENIED:  // what Windows reports for a port another program holds
    case ERROR_SHARING_VIOLATION:
      r.error = OpenError::Busy;
      r.reason = "busy: held by another program";
      break;
    default:
      r.error = OpenError::Other;
      r.reason = "cannot open the port (error " + std::to_string(error) + ")";
  }
  return r;
}

std::wstring DevicePath(const std::string& port) {
  std::wstring wide(port.begin(), port.end());
  return wide.rfind(L"\\\\.\\", 0) == 0 ? wide : L"\\\\.\\" + wide;
}

}  // namespace

OpenResult OpenSerialPort(const std::string& path) {
  HANDLE h = CreateFileW(DevicePath(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return Refuse(GetLastError());
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!GetCommState(h, &dcb)) {
    const DWORD e = GetLastError();
    CloseHandle(h);
    return Refuse(e);
  }
  dcb.BaudRate = CBR_115200;
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  dcb.fBinary = TRUE;
  dcb.fParity = FALSE;
  dcb.fOutxCtsFlow = FALSE;
  dcb.fOutxDsrFlow = FALSE;
  dcb.fOutX = FALSE;
  dcb.fInX = FALSE;
  if (!SetCommState(h, &dcb)) {
    const DWORD e = GetLastError();
    CloseHandle(h);
    return Refuse(e);
  }
  PurgeComm(h, PURGE_RXCLEAR | PURGE_TXCLEAR);
  OpenResult r;
  r.port = std::make_unique<Win32SerialPort>(h);
  return r;
}

}  // namespace zentor
