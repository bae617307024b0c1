// Windows serial ports, the parts the unit tests reach: how system error codes become
// statuses and refusals, and the open with the system's CreateFileW replaceable by a fake.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "platform/serial_port.h"

namespace zentor::win32 {

// The single place where an error of ReadFile, WriteFile or ClearCommError becomes a link
// status. What a removed USB device gives: Windows ERROR_ACCESS_DENIED, ERROR_BAD_COMMAND,
// ERROR_DEVICE_REMOVED or ERROR_OPERATION_ABORTED; Wine ERROR_NOT_READY.
IoStatus StatusForError(DWORD error);

// Why CreateFileW refused a port. A port another program holds gives ERROR_ACCESS_DENIED
// (or ERROR_SHARING_VIOLATION): busy.
OpenResult RefusalForError(DWORD error);

// "\\.\COMn" for "COMn" (a name with that prefix already is left as it is).
std::wstring DevicePath(const std::string& port);

// CreateFileW's signature, for a fake in tests.
using CreateFileFn = std::function<HANDLE(const wchar_t* path, DWORD access, DWORD share)>;

// OpenSerialPort with the given CreateFileW.
OpenResult OpenSerialPortWith(const std::string& path, const CreateFileFn& create);

}  // namespace zentor::win32
