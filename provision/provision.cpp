/*
 * Runs one device's provisioning sequence and records each step's outcome in order. Provision
 * optionally checks firmware, then continues on the session found again after a restart, then
 * writes the record through WriteRecord. A failed firmware step or a false beforeWrite ends the
 * sequence early. ProvisionResult's passed and Failed read only the recorded steps.
 */
#include "provision/provision.h"

namespace {

std::string WriteText(const WriteRecordResult& result) {
  if (result.failed == WriteStep::None) return {};
  return std::string("the ") + WriteStepName(result.failed) + " step failed";
}

}  // namespace

bool ProvisionResult::passed() const {
  // An empty sequence, where nothing ran, counts as not passed.
  if (steps.empty()) return false;
  for (const auto& step : steps) {
    if (!step.passed) return false;
  }
  return true;
}

const ProvisionStepOutcome* ProvisionResult::Failed() const {
  for (const auto& step : steps) {
    if (!step.passed) return &step;
  }
  return nullptr;
}

ProvisionResult Provision(DeviceSession& session, const ProvisionPlan& plan) {
  ProvisionResult out;
  out.session = &session;
  if (plan.firmware) {
    WorkflowOptions workflow = plan.workflow;
    CheckFirmware(session, workflow, &out.firmware, plan.stop, true);
    if (FirmwareRestartSent(out.firmware)) {
      DeviceSession* back = plan.findAgain ? plan.findAgain(out.firmware) : nullptr;
      if (back != nullptr) {
        out.after = back->Identity();
        out.session = back;
      }
    }
    // The verdict is judged against the identity found again, or against none when no restart was
    // sent or the device did not come back.
    const DeviceIdentityBytes* after = out.after ? &*out.after : nullptr;
    out.verdict = JudgeFirmware(out.firmware, after);
    out.steps.push_back({ProvisionStep::Firmware, FirmwarePasses(*out.verdict),
                         FirmwareVerdictText(*out.verdict, out.firmware, after)});
    if (!out.steps.back().passed) return out;
  }
  if (!plan.write) return out;
  if (plan.beforeWrite && !plan.beforeWrite()) return out;
  out.written = WriteRecord(*out.session, plan.record, plan.writeOptions);
  const WriteRecordResult& written = *out.written;
  // A Defaults failure still counts the write as passed and is reported on its own Defaults step.
  // A held-back write fails the step with empty text.
  const bool writePassed = written.failed == WriteStep::None ||
                           written.failed == WriteStep::Defaults;
  out.steps.push_back({ProvisionStep::Write, writePassed && !written.heldBack,
                       writePassed ? std::string() : WriteText(written)});
  if (written.defaultsAsked) {
    out.steps.push_back({ProvisionStep::Defaults, written.failed != WriteStep::Defaults,
                         written.failed == WriteStep::Defaults ? WriteText(written)
                                                               : std::string()});
  }
  return out;
}

const char* ProvisionStepName(ProvisionStep step) {
  switch (step) {
    case ProvisionStep::Firmware: return "firmware";
    case ProvisionStep::Write: return "write";
    case ProvisionStep::Defaults: return "defaults";
  }
  // Reached only for a value outside the enum.
  return "";
}
