// A production station's sequence on one device: a newer firmware first (judged on the
// device found again after its restart), then the configuration written and read back,
// then on request made the device's defaults with its logo. Every step's outcome is
// returned; the sequence stops at the first step that fails.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "firmware/firmware.h"
#include "link/device_session.h"
#include "link/stop_check.h"
#include "platform/environment.h"
#include "provision/write_record.h"

enum class ProvisionStep { Firmware, Write, Defaults };

struct ProvisionStepOutcome {
  ProvisionStep step = ProvisionStep::Firmware;
  bool passed = false;
  std::string text;  // what it came to, or why it failed (empty when there is nothing to say)
};

struct ProvisionPlan {
  // Install a newer firmware from workflow.FirmwareFolder first.
  bool firmware = false;
  WorkflowOptions workflow;
  StopCheck stop;
  // After a restart the device accepted: the session of the device answering again (on its
  // port or another), or null when it does not come back. The sequence goes on with it.
  std::function<DeviceSession*(const FirmwareReport& said)> findAgain;
  // Between the firmware and the write; false ends the sequence there (a stop request).
  std::function<bool()> beforeWrite;
  // The write, its read-back and the defaults (write.asDefaults); record as WriteRecord
  // takes it.
  bool write = true;
  ConfigRecord record;
  WriteRecordOptions writeOptions;
};

struct ProvisionResult {
  std::vector<ProvisionStepOutcome> steps;  // in the order they ran
  FirmwareReport firmware;                  // what the firmware check did
  std::optional<FirmwareVerdict> verdict;   // when it ran
  std::optional<DeviceIdentityBytes> after; // the device found again after its restart
  std::optional<WriteRecordResult> written; // when the write ran
  DeviceSession* session = nullptr;         // the session the sequence ended on

  bool passed() const;
  // The first step that failed, if any.
  const ProvisionStepOutcome* Failed() const;
};

ProvisionResult Provision(DeviceSession& session, const ProvisionPlan& plan);

// "firmware", "write", "defaults".
const char* ProvisionStepName(ProvisionStep step);
