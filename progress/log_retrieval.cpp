// Copying the device's two log files into one dated text file.
#include "progress/log_retrieval.h"

#include <cstdio>

#include "i18n/ascii.h"
#include "i18n/utf.h"
#include "link/transfers.h"
#include "progress/report.h"
#include "platform/file_path.h"
#include "platform/file_replace.h"

namespace {

constexpr int kUploadMessageMs = 1000;

// What went wrong with one device file, or nothing when it was copied whole.
std::u16string DescribeProblem(std::u16string_view name, const FetchResult& r) {
  const std::u16string file(name);
  if (!r.localOpened) return file + u" was not copied: the local file could not be opened.";
  if (r.writeFailed) {
    return file + u" was not copied whole: the local file could not be written (" +
           DecimalText(r.received) + u" of " + DecimalText(r.size) + u" bytes saved).";
  }
  if (r.size < 0) return file + u" could not be read from the device.";
  if (r.size == 0) return file + u" is empty on the device.";
  if (!r.complete) {
    return file + u" was not read whole: " + DecimalText(r.received) + u" of " + DecimalText(r.size) +
           u" bytes arrived.";
  }
  return {};
}

}  // namespace

std::string LogFilePath(const std::string& folder, std::time_t t) {
  const std::tm local = zentor::LocalTime(t);
  char stamp[32] = {};
  std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &local);
  return folder + "/LOG_" + stamp + ".txt";
}

FetchResult FetchDeviceFile(DeviceSession& session, const std::u16string& deviceName,
                            const std::string& localPath, int fileNumber, int fileCount,
                            const StopCheck& stop) {
  FetchResult result;
  // A FIFO or a device is refused unopened; a link is followed to the file it names.
  std::FILE* local = zentor::OpenFileForAppending(localPath);
  if (!local) return result;
  result.localOpened = true;

  bool announced = false;
  const BlockHook onBlock = [&](const BlockEvent& event) {
    if (!announced) {
      announced = true;
      ShowProgressMessage(
          u"Uploading file " + DecimalText(fileNumber) + u"/" + DecimalText(fileCount) + u"...",
          kUploadMessageMs, false);
    }
    SetProgress(event.total, event.done);
    if (!event.ok || event.data.empty() || result.writeFailed) return;
    // Only bytes that left the stream's buffer count as saved: a full disk shows at the
    // flush, not at fwrite. What a failed flush may have written in part is not counted.
    const bool written =
        std::fwrite(event.data.data(), 1, event.data.size(), local) == event.data.size() &&
        std::fflush(local) == 0;
    if (written) {
      result.received += static_cast<std::int64_t>(event.data.size());
    } else {
      result.writeFailed = true;
    }
  };
  bool lastBlockOk = false;
  const StopCheck stopBeforeBlock = [&](const StopPoint& point) {
    return result.stopped = StopAt(stop, point);
  };
  result.size =
      ReadDeviceFile(session.Link(), deviceName, onBlock, &lastBlockOk, stopBeforeBlock);
  if (std::fclose(local) != 0) result.writeFailed = true;
  result.complete =
      result.size > 0 && lastBlockOk && !result.writeFailed && result.received == result.size;
  return result;
}

DeviceLogsResult FetchDeviceLogs(DeviceSession& session, const std::string& localPath,
                                 bool stopAtLocalFailure, const StopCheck& stop) {
  DeviceLogsResult result;
  for (const DeviceLogFile& log : kDeviceLogs) {
    // Reading changes nothing on the device: every point is one before a change.
    if (StopAt(stop, {StopStage::BeforeChange})) {
      result.stopped = true;
      break;
    }
    const FetchResult r = FetchDeviceFile(session, std::u16string(log.name), localPath,
                                          log.number, kDeviceLogCount, stop);
    result.stopped = r.stopped;
    result.files[result.fetched++] = r;
    result.received += r.received;
    result.deviceFailed = result.deviceFailed || (IsDeviceLogFailure(r) && !r.stopped);
    const bool localFailed = !r.localOpened || r.writeFailed;
    result.localFailed = result.localFailed || localFailed;
    if ((localFailed && stopAtLocalFailure) || r.stopped) break;
  }
  return result;
}

void RetrieveDeviceLogs(DeviceSession& session, const std::string& localPath) {
  const DeviceLogsResult logs = FetchDeviceLogs(session, localPath, false);
  std::u16string details;
  for (int i = 0; i < logs.fetched; ++i) {
    const std::u16string problem = DescribeProblem(kDeviceLogs[i].name, logs.files[i]);
    if (!problem.empty()) details += u"\n" + problem;
  }
  const bool failed = logs.deviceFailed;
  const std::int64_t received = logs.received;
  std::u16string head;
  if (!failed) {
    head = u"Logs saved into ";
  } else if (received > 0) {
    head = u"Logs partly saved into ";
  } else {
    head = u"No log could be saved into ";
  }
  Prompt().MessageBox(head + PathText(localPath) + details,
                      failed ? Prompts::Icon::Exclamation : Prompts::Icon::Information);
}
