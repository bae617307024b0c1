// Copies the device's two log files into one dated file on the desktop.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "link/xmit.h"

// "<folder>/LOG_<YYYYmmdd>_<HHMMSS>.txt" for the local time t.
std::string LogFilePath(const std::string& folder, std::time_t t);

struct FetchResult {
  bool localOpened = false;
  std::int32_t size = -1;      // what the device reported (-1: the open failed)
  std::int64_t received = 0;   // bytes appended
  bool complete = false;       // every block arrived (and size > 0)
  bool writeFailed = false;    // the local file could not be written
};
FetchResult FetchDeviceFile(CXmit& link, const std::u16string& deviceName,
                            const std::string& localPath, int fileNumber, int fileCount);

// The log button: both files, progress, and the final message box.
void RetrieveDeviceLogs(CXmit& link, const std::string& localPath);
