// Windows serial ports: "\\.\COMn" opened without sharing, 115200 8N1 raw without flow
// control. A read takes what the driver says is pending; when nothing is, it waits for the
// first byte with a one-byte read bounded by a total time-out and then takes the rest: Wine
// ignores the "return at the first byte" time-out mode and would hold every read for its
// whole time-out. The port keeps one set of time-outs for all of this, as each change of
// them is a call into the driver (under Wine, a round trip to its server): an exchange costs
// one write, two reads and a few status queries.
#include "platform/serial_win32.h"

#include <algorithm>
#include <cstring>

#include "platform/network_port.h"
#include "platform/system_error.h"

namespace zentor {
namespace win32 {
namespace {

using Clock = std::chrono::steady_clock;

// The longest single wait for a first byte. Waiting in slices bounds how late a hang-up that
// the system does not report on the pending read is noticed (Wine's ReadFile returns 0 bytes
// without an error then; ClearCommError tells).
constexpr std::chrono::milliseconds kWaitSlice{25};

DWORD Clamp(std::chrono::milliseconds t) {
  if (t.count() <= 0) return 0;
  return t.count() >= MAXDWORD ? MAXDWORD - 1 : static_cast<DWORD>(t.count());
}

IoResult Failure(DWORD error, std::size_t count = 0) {
  IoResult r;
  r.osError = static_cast<int>(error);
  r.status = StatusForError(error);
  r.count = count;
  return r;
}

class Win32SerialPort final : public SerialPort {
 public:
  explicit Win32SerialPort(HANDLE h) : handle_(h) {}
  ~Win32SerialPort() override { CloseHandle(handle_); }
  Win32SerialPort(const Win32SerialPort&) = delete;
  Win32SerialPort& operator=(const Win32SerialPort&) = delete;

  IoResult Read(std::uint8_t* buffer, std::size_t maxBytes,
                std::chrono::milliseconds timeout) override {
    IoResult r;
    if (maxBytes == 0) return r;
    const auto deadline = Clock::now() + timeout;
    for (;;) {
      // What has arrived already: the rest of a frame comes this way, in one call. The status
      // query is also what shows a gone device after a wait that brought nothing (Wine's read
      // then returns 0 bytes without an error, and ClearCommError fails).
      DWORD got = 0;
      if (!TakePending(buffer, maxBytes, &got)) return Failure(GetLastError());
      if (got > 0) {
        r.count = got;
        return r;
      }
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return r;  // a quiet line until the deadline
      if (!AwaitFirstByte(buffer, std::min(left, kWaitSlice), &got)) {
        return Failure(GetLastError());
      }
      if (got > 0) {
        DWORD more = 0;
        if (maxBytes > 1 && !TakePending(buffer + 1, maxBytes - 1, &more)) {
          return Failure(GetLastError(), got);
        }
        r.count = got + more;
        return r;
      }
    }
  }

  IoResult Write(const std::uint8_t* data, std::size_t size,
                 std::chrono::milliseconds timeout) override {
    COMMTIMEOUTS t = timeouts_;
    t.WriteTotalTimeoutMultiplier = 0;
    t.WriteTotalTimeoutConstant = std::max<DWORD>(1, Clamp(timeout));
    IoResult r;
    DWORD put = 0;
    const DWORD want = size > MAXDWORD ? MAXDWORD : static_cast<DWORD>(size);
    if (!SetTimeouts(t) || !WriteFile(handle_, data, want, &put, nullptr)) {
      return Failure(GetLastError(), put);
    }
    r.count = put;
    r.status = put < size ? IoStatus::Timeout : IoStatus::Ok;
    return r;
  }

 private:
  // Whatever has arrived, at once: the driver's count of waiting bytes, then a read of no more
  // than that, which completes without waiting whatever the time-outs. False when the status
  // query or the read fails.
  bool TakePending(std::uint8_t* buffer, std::size_t maxBytes, DWORD* got) {
    *got = 0;
    DWORD errors = 0;
    COMSTAT status{};
    if (!ClearCommError(handle_, &errors, &status)) return false;
    if (status.cbInQue == 0) return true;
    return ReadUpTo(buffer, std::min<std::size_t>(maxBytes, status.cbInQue), got);
  }

  // One byte, or nothing once wait has passed: a read of one byte completes with that byte.
  bool AwaitFirstByte(std::uint8_t* buffer, std::chrono::milliseconds wait, DWORD* got) {
    COMMTIMEOUTS t = timeouts_;
    t.ReadIntervalTimeout = 0;
    t.ReadTotalTimeoutMultiplier = 0;
    t.ReadTotalTimeoutConstant = std::max<DWORD>(1, Clamp(wait));
    return SetTimeouts(t) && ReadUpTo(buffer, 1, got);
  }

  bool ReadUpTo(std::uint8_t* buffer, std::size_t maxBytes, DWORD* got) {
    const DWORD want = maxBytes > MAXDWORD ? MAXDWORD : static_cast<DWORD>(maxBytes);
    return ReadFile(handle_, buffer, want, got, nullptr) != 0;
  }

  // SetCommTimeouts, skipped when the port already has these. Reads leave the write fields as
  // they are and writes the read fields, so a steady exchange changes none of them.
  bool SetTimeouts(const COMMTIMEOUTS& t) {
    if (timeoutsSet_ && std::memcmp(&t, &timeouts_, sizeof t) == 0) return true;
    COMMTIMEOUTS copy = t;
    timeoutsSet_ = SetCommTimeouts(handle_, &copy) != 0;
    timeouts_ = t;
    return timeoutsSet_;
  }

  HANDLE handle_;
  // Until the first change: reads wait one slice for their first byte.
  COMMTIMEOUTS timeouts_{0, 0, static_cast<DWORD>(kWaitSlice.count()), 0, 0};
  bool timeoutsSet_ = false;
};

bool ConfigureLine(HANDLE h) {
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!GetCommState(h, &dcb)) return false;
  dcb.BaudRate = CBR_115200;
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  dcb.fBinary = TRUE;
  dcb.fParity = FALSE;
  dcb.fOutxCtsFlow = FALSE;
  dcb.fOutxDsrFlow = FALSE;
  dcb.fDsrSensitivity = FALSE;
  dcb.fDtrControl = DTR_CONTROL_ENABLE;
  dcb.fRtsControl = RTS_CONTROL_ENABLE;
  dcb.fOutX = FALSE;
  dcb.fInX = FALSE;
  dcb.fErrorChar = FALSE;
  dcb.fNull = FALSE;
  dcb.fAbortOnError = FALSE;
  return SetCommState(h, &dcb) != 0;
}

}  // namespace

IoStatus StatusForError(DWORD error) {
  switch (error) {
    case ERROR_ACCESS_DENIED:
    case ERROR_BAD_COMMAND:
    case ERROR_DEVICE_REMOVED:
    case ERROR_OPERATION_ABORTED:
    case ERROR_NOT_READY:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_GEN_FAILURE:
    case ERROR_INVALID_HANDLE:
      return IoStatus::HangUp;  // the device went away under the open handle
    default:
      return IoStatus::Failed;
  }
}

OpenResult RefusalForError(DWORD error) {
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
      r.reason = "cannot open the port: " + SystemErrorText(static_cast<int>(error));
  }
  return r;
}

std::wstring DevicePath(const std::string& port) {
  std::wstring wide(port.begin(), port.end());  // port names are ASCII
  return wide.rfind(L"\\\\.\\", 0) == 0 ? wide : L"\\\\.\\" + wide;
}

OpenResult OpenSerialPortWith(const std::string& path, const CreateFileFn& create) {
  // Share mode 0: no other program may open the port while this handle is open.
  const HANDLE h = create(DevicePath(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0);
  if (h == INVALID_HANDLE_VALUE) return RefusalForError(GetLastError());
  if (!ConfigureLine(h)) {
    const DWORD e = GetLastError();
    CloseHandle(h);
    return RefusalForError(e);
  }
  PurgeComm(h, PURGE_RXCLEAR | PURGE_TXCLEAR);
  OpenResult r;
  r.port = std::make_unique<Win32SerialPort>(h);
  return r;
}

}  // namespace win32

OpenResult OpenSerialPort(const std::string& path) {
  if (IsNetworkPortName(path)) return OpenNetworkPort(path);
  return win32::OpenSerialPortWith(path, [](const wchar_t* device, DWORD access, DWORD share) {
    return CreateFileW(device, access, share, nullptr, OPEN_EXISTING, 0, nullptr);
  });
}

}  // namespace zentor
