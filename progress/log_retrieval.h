// Copies the device's two log files into one dated file on the desktop.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "link/device_session.h"
#include "link/stop_check.h"

// "<folder>/LOG_<YYYYmmdd>_<HHMMSS>.txt" for the local time t.
std::string LogFilePath(const std::string& folder, std::time_t t);

struct FetchResult {
  bool localOpened = false;
  std::int32_t size = -1;      // what the device reported (-1: the open failed)
  std::int64_t received = 0;   // bytes appended and flushed to the system
  bool complete = false;       // every block arrived (and size > 0)
  bool writeFailed = false;    // the local file could not be written
  bool stopped = false;        // the stop check ended the copy before its last block
};
// The device's log files, in the order they are appended.
struct DeviceLogFile {
  std::u16string_view name;
  int number;  // "Uploading file <number>/<kDeviceLogCount>..."
};
inline constexpr DeviceLogFile kDeviceLogs[] = {{u"/logFile.0", 1}, {u"/logFile", 2}};
inline constexpr int kDeviceLogCount = 2;

// A device file that was not read whole; an empty one is not a failure.
inline bool IsDeviceLogFailure(const FetchResult& r) { return !r.complete && r.size != 0; }

// Appends one device file to the local file, showing "Uploading file <n>/<count>..." and
// the progress bar. stop is asked before each block; the local file keeps the blocks
// that arrived before it said stop.
FetchResult FetchDeviceFile(DeviceSession& session, const std::u16string& deviceName,
                            const std::string& localPath, int fileNumber, int fileCount,
                            const StopCheck& stop = {});

// Both device log files appended in order to one local file.
struct DeviceLogsResult {
  FetchResult files[kDeviceLogCount];
  int fetched = 0;             // files tried (fewer than all only after a local failure)
  std::int64_t received = 0;   // bytes appended in all
  bool deviceFailed = false;   // a device file was not read whole
  bool localFailed = false;    // the local file could not be opened or written
  bool stopped = false;        // the stop check ended the copy (before a file or a block)
};
// Fetches the log files in order; with stopAtLocalFailure, none after one whose local file
// could not be opened or written. stop is asked before each file and each block.
DeviceLogsResult FetchDeviceLogs(DeviceSession& session, const std::string& localPath,
                                 bool stopAtLocalFailure, const StopCheck& stop = {});

// The log button: both files, progress, and the final message box.
void RetrieveDeviceLogs(DeviceSession& session, const std::string& localPath);
