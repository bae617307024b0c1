// The Windows serial back-end against a fake CreateFileW: Wine does not refuse a second open
// of a port, so the busy case is tested on Windows' own error codes here. Also how the
// errors of reads and writes become link statuses, and the port list separator.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/port_list.h"
#include "platform/serial_win32.h"
#include "platform/system_error.h"

namespace {

using zentor::IoStatus;
using zentor::OpenError;
using zentor::win32::OpenSerialPortWith;

// A CreateFileW that records its call and fails with error.
struct RefusingCreate {
  DWORD error;
  std::wstring path;
  DWORD share = 0xFFFFFFFF;
  HANDLE operator()(const wchar_t* p, DWORD, DWORD s) {
    path = p;
    share = s;
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
  }
};

TEST(Win32SerialOpen, RefusalsByErrorCode) {
  const struct {
    DWORD error;
    OpenError expected;
    std::string reason;
  } cases[] = {
      {ERROR_ACCESS_DENIED, OpenError::Busy, "busy: held by another program"},
      {ERROR_SHARING_VIOLATION, OpenError::Busy, "busy: held by another program"},
      {ERROR_FILE_NOT_FOUND, OpenError::NotFound, "not found"},
      {ERROR_PATH_NOT_FOUND, OpenError::NotFound, "not found"},
      {ERROR_GEN_FAILURE, OpenError::Other,
       "cannot open the port: " + zentor::SystemErrorText(ERROR_GEN_FAILURE)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    RefusingCreate create{c.error, {}, 0xFFFFFFFF};
    const zentor::OpenResult r =
        OpenSerialPortWith("COM7", [&](const wchar_t* p, DWORD a, DWORD s) { return create(p, a, s); });
    EXPECT_EQ(r.port, nullptr);
    EXPECT_EQ(r.error, c.expected);
    EXPECT_EQ(r.osError, static_cast<int>(c.error));
    EXPECT_EQ(r.reason, c.reason);
    EXPECT_EQ(create.path, L"\\\\.\\COM7");
    EXPECT_EQ(create.share, 0u) << "the port must be opened without sharing";
  }
}

TEST(Win32SerialOpen, DevicePathKeepsAGivenPrefix) {
  EXPECT_EQ(zentor::win32::DevicePath("COM12"), L"\\\\.\\COM12");
  EXPECT_EQ(zentor::win32::DevicePath("\\\\.\\COM3"), L"\\\\.\\COM3");
}

TEST(Win32SerialIo, ErrorsOfAGoneDeviceAreHangUps) {
  for (DWORD error : {ERROR_ACCESS_DENIED, ERROR_BAD_COMMAND, ERROR_DEVICE_REMOVED,
                      ERROR_OPERATION_ABORTED, ERROR_NOT_READY, ERROR_DEVICE_NOT_CONNECTED}) {
    EXPECT_EQ(zentor::win32::StatusForError(error), IoStatus::HangUp) << error;
  }
  for (DWORD error : {ERROR_INVALID_PARAMETER, ERROR_NOT_ENOUGH_MEMORY, ERROR_IO_DEVICE}) {
    EXPECT_EQ(zentor::win32::StatusForError(error), IoStatus::Failed) << error;
  }
}

TEST(Win32PortList, PortsAreSeparatedBySemicolons) {
  EXPECT_EQ(zentor::SplitPortList("COM5;;COM7;"), (std::vector<std::string>{"COM5", "COM7"}));
  EXPECT_EQ(zentor::SplitPortList("C:\\ports\\a"), (std::vector<std::string>{"C:\\ports\\a"}));
}

}  // namespace
