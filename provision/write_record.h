// One write of a configuration record, the whole chain every front end runs: what the
// device holds is read (for the history and the comparison), kept in the history, the page's
// rules are applied, the record is encoded, written, read back and compared, and on request
// made the device's defaults with its logo. The result names the step that failed.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "config/config_exchange.h"
#include "config/config_history.h"
#include "config/config_record.h"
#include "config/page_rules.h"
#include "link/device_session.h"

// The steps of a write, in their order.
enum class WriteStep {
  None,      // no step failed
  ReadHeld,  // reading what the device holds
  Compose,   // putting the record together from what the device holds (the caller's)
  Encode,    // the record does not fit a record buffer
  History,   // the record the device held could not be kept
  Write,     // the device refused the record or did not answer
  ReadBack,  // reading the record back
  Compare,   // the record read back differs from the one sent
  Defaults,  // making it the device's defaults (device-side actions, logo, restart)
};

// What a write is about to send, known before anything on the device changes.
struct WritePlan {
  RecordLayout layout = RecordLayout::QV740XR;
  bool heldRead = false;                  // held and heldBytes are the device's
  ConfigRecord held;                      // what the device holds
  std::vector<std::uint8_t> heldBytes;
  ConfigRecord given;                     // the record before the page's rules
  std::vector<PageRuleBreach> breaches;   // the page's warnings about given
  ConfigRecord record;                    // the record as it is sent
  std::vector<std::uint8_t> wire;         // its bytes; empty when it does not fit
  std::size_t encodedSize = 0;            // what it would take
  std::vector<std::string> changed;       // fields of held the write changes (when read)
};

struct WriteRecordResult;

struct WriteRecordOptions {
  // The record from what the device holds (JSON fields laid over it, or a record file checked
  // against the device's model); the device is then read first. May throw: the exception
  // leaves WriteRecord as it is, nothing on the device changed.
  std::function<ConfigRecord(const ConfigRecord& held, RecordLayout layout)> compose;
  // Bytes sent as they are instead of the encoded record, without the page's rules: a
  // record the device itself held (a history entry). record is then their decoding.
  const std::vector<std::uint8_t>* bytesAsStored = nullptr;
  // What the device holds, read by the caller already: not read again.
  const ConfigRead* heldAlready = nullptr;
  const ConfigRecord* heldRecordAlready = nullptr;
  // Read what the device holds even without compose or history (for a diff or a dry run).
  // Without compose, the fields its layout lacks are taken from the record given.
  bool readHeld = false;
  // Keep what the device held in this history before the write; keepUnchanged also when
  // the write changes no field.
  const ConfigHistory* history = nullptr;
  bool keepUnchanged = true;
  // Read the record back after the write; compare fails the write when the device holds
  // other bytes than were sent. Without readBackRequired a failed read-back is noted in the
  // result and the defaults go on with the record sent.
  bool readBack = true;
  bool readBackRequired = true;
  bool compare = true;
  // Make the record the device's defaults: device-side actions, logo from logosFolder.
  bool asDefaults = false;
  std::string logosFolder;
  // Called once the plan is known (also when the record does not fit, wire then empty);
  // false: nothing is written (a dry run, a stop request) and the result is not ok.
  std::function<bool(const WritePlan&)> beforeWrite;
  // Called after the read-back, whether the record could be read or not (result.readBack).
  std::function<void(const WriteRecordResult&)> onReadBack;
  // Called before the defaults with the record they are made of; false: none are made.
  std::function<bool(const ConfigRecord&)> beforeDefaults;
};

struct WriteRecordResult {
  WriteStep failed = WriteStep::None;
  bool heldBack = false;                // beforeWrite kept the record from the device
  CXmit::Outcome exchange = CXmit::Outcome::Ok;  // of the failed read or write
  std::size_t incompleteSize = 0;       // ReadHeld, ReadBack: an incomplete record's size
  std::string historyError;             // History: why; Write: why its note failed, if so
  std::string historyEntry;             // the entry kept, if any
  WritePlan plan;
  bool written = false;                 // the device acknowledged the record
  bool readBack = false;                // stored and storedBytes are the device's
  ConfigRecord stored;                  // what the device holds after the write
  std::vector<std::uint8_t> storedBytes;
  std::vector<std::string> differing;   // Compare: the fields that differ
  bool defaultsAsked = false;           // the defaults were made (or tried)
  bool defaultsLinkUp = true;           // the link stayed up through them
  bool defaultsEveryStep = true;        // the device took every step

  bool ok() const { return failed == WriteStep::None && !heldBack; }
};

// The step's name for a production record or a log ("read", "write", "read-back", ...).
const char* WriteStepName(WriteStep step);

// Runs the chain on the session's device for record (ignored with compose).
WriteRecordResult WriteRecord(DeviceSession& session, const ConfigRecord& record,
                              const WriteRecordOptions& options);

// The page's rules and the encoding on their own: the level control's top, the values every
// read shows, the replacements before encoding. record ends as it is sent.
std::vector<std::uint8_t> ApplyPageRulesAndEncode(ConfigRecord& record, RecordLayout layout,
                                                  std::int32_t levelLimit,
                                                  std::size_t* encodedSize = nullptr);
