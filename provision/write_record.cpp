#include "provision/write_record.h"

#include "config/device_actions.h"
#include "config/record_fields.h"

namespace {

// Reads what the device holds into the plan; false (with the result's step) when it could
// not be read whole.
bool ReadHeld(DeviceSession& session, const ConfigRecord& base, const WriteRecordOptions& options,
              WriteRecordResult& out) {
  WritePlan& plan = out.plan;
  if (options.heldAlready != nullptr && options.heldRecordAlready != nullptr) {
    plan.held = *options.heldRecordAlready;
    plan.heldBytes = options.heldAlready->bytes;
    plan.heldRead = true;
    return true;
  }
  ConfigRecord held = base;
  ConfigRead read = ReadDeviceConfig(session, held);
  if (!read.ok()) {
    out.failed = WriteStep::ReadHeld;
    out.exchange = read.exchange;
    out.incompleteSize = read.bytes.size();
    return false;
  }
  plan.held = std::move(held);
  plan.heldBytes = std::move(read.bytes);
  plan.heldRead = true;
  return true;
}

}  // namespace

const char* WriteStepName(WriteStep step) {
  switch (step) {
    case WriteStep::None: return "";
    case WriteStep::ReadHeld: return "read";
    case WriteStep::Compose: return "compose";
    case WriteStep::Encode: return "encode";
    case WriteStep::History: return "history";
    case WriteStep::Write: return "write";
    case WriteStep::ReadBack: return "read-back";
    case WriteStep::Compare: return "compare";
    case WriteStep::Defaults: return "defaults";
  }
  return "";
}

std::vector<std::uint8_t> ApplyPageRulesAndEncode(ConfigRecord& record, RecordLayout layout,
                                                  std::int32_t levelLimit,
                                                  std::size_t* encodedSize) {
  // The level control cannot hold a value past its top, so the top is sent.
  if (record.levelAttenuation > levelLimit) record.levelAttenuation = levelLimit;
  // What every read of the record shows (lcnKind above 2 as 0) is what is sent, so that the
  // device never holds a value the tool cannot show.
  NormaliseAfterDecoding(record);
  std::uint8_t buffer[kRecordBufferSize];
  const std::uint16_t length = EncodeForDevice(record, layout, buffer);
  if (encodedSize) *encodedSize = length != 0 ? length : EncodedRecordSize(record, layout);
  return {buffer, buffer + length};
}

WriteRecordResult WriteRecord(DeviceSession& session, const ConfigRecord& record,
                              const WriteRecordOptions& options) {
  WriteRecordResult out;
  WritePlan& plan = out.plan;
  plan.layout = SessionLayout(session);

  // A record put together from what the device holds needs it first; otherwise the device
  // is read only once the record is known to fit.
  // Fields the layout lacks come from record, unless the record is put together from what
  // the device holds.
  const ConfigRecord base = options.compose ? ConfigRecord{} : record;
  if ((options.compose || options.readHeld) && !ReadHeld(session, base, options, out)) {
    return out;
  }
  plan.given = options.compose ? options.compose(plan.held, plan.layout) : record;
  plan.record = plan.given;
  if (options.bytesAsStored != nullptr) {
    plan.wire = *options.bytesAsStored;
    plan.encodedSize = plan.wire.size();
  } else {
    plan.breaches = PageRuleBreaches(plan.given);
    plan.wire = ApplyPageRulesAndEncode(plan.record, plan.layout,
                                        LevelAttenuationTop(session.Identity().modelCode),
                                        &plan.encodedSize);
    if (plan.wire.empty()) {
      out.failed = WriteStep::Encode;
      return out;
    }
  }
  if (options.history != nullptr && !plan.heldRead && !ReadHeld(session, base, options, out)) {
    return out;
  }
  if (plan.heldRead) {
    // What the device would hold: the bytes sent, read as the device reads them.
    ConfigRecord next = plan.held;
    DecodeConfigRecord(plan.wire.data(), plan.wire.size(), plan.layout, next);
    plan.changed = FieldNames(DiffRecords(plan.held, plan.layout, next, plan.layout));
  }
  if (options.beforeWrite && !options.beforeWrite(plan)) {
    out.heldBack = true;
    return out;
  }

  if (options.history != nullptr && (options.keepUnchanged || !plan.changed.empty())) {
    try {
      out.historyEntry = options.history->Keep(plan.heldBytes, plan.held, plan.layout,
                                               plan.changed);
    } catch (const HistoryError& e) {
      out.failed = WriteStep::History;
      out.historyError = e.what();
      return out;
    }
  }

  const CXmit::Outcome written = WriteDeviceConfig(session, plan.wire);
  if (written != CXmit::Outcome::Ok) {
    out.failed = WriteStep::Write;
    out.exchange = written;
    if (!out.historyEntry.empty()) {
      try {
        options.history->NoteOutcome(out.historyEntry, written == CXmit::Outcome::Refused
                                                           ? WriteOutcome::Refused
                                                           : WriteOutcome::Unanswered);
      } catch (const HistoryError& e) {
        out.historyError = e.what();
      }
    }
    return out;
  }
  out.written = true;

  if (options.readBack) {
    // Fields the layout lacks keep the values just sent.
    ConfigRecord stored = plan.record;
    ConfigRead read = ReadDeviceConfig(session, stored);
    if (read.ok()) {
      out.readBack = true;
      out.stored = std::move(stored);
      out.storedBytes = std::move(read.bytes);
    } else if (options.readBackRequired) {
      out.failed = WriteStep::ReadBack;
      out.exchange = read.exchange;
      out.incompleteSize = read.bytes.size();
      return out;
    }
  }
  if (options.onReadBack) options.onReadBack(out);
  if (options.compare && out.readBack && out.storedBytes != plan.wire) {
    out.failed = WriteStep::Compare;
    out.differing = FieldNames(DiffRecords(plan.record, plan.layout, out.stored, plan.layout));
    return out;
  }

  if (options.asDefaults) {
    const ConfigRecord& base = out.readBack ? out.stored : plan.record;
    if (options.beforeDefaults && !options.beforeDefaults(base)) return out;
    out.defaultsAsked = true;
    out.defaultsLinkUp =
        StoreAsDefaults(session, base, options.logosFolder, &out.defaultsEveryStep);
    if (!out.defaultsLinkUp || !out.defaultsEveryStep) out.failed = WriteStep::Defaults;
  }
  return out;
}
