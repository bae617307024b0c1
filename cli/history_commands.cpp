/*
 * Implements the history, restore and diff commands and the history and dry-run steps of write.
 * Entries are looked up per device by the key and layout read from the connected device. EntryOf
 * turns a 1-based index into an entry, and DecodeEntry reads that entry's file back into a record.
 * RunRestore writes an entry's bytes through WriteRecord, handing it the device's record as
 * already read, then compares the bytes read back with the entry's. RunDiff loads two operands
 * through DiffSources, which connects to the device at most once and lets each side take its model
 * from the other.
 */
#include "cli/history_commands.h"

#include <algorithm>
#include <map>
#include <optional>

#include "cli/cli_error.h"
#include "cli/connection.h"
#include "cli/device_output.h"
#include "cli/write_chain.h"
#include "cli/file_io.h"
#include "cli/history.h"
#include "cli/many_devices.h"
#include "cli/record_diff.h"
#include "cli/record_input.h"
#include "cli/terminal_report.h"
#include "cli/terminal_text.h"

namespace zentorctl {
namespace {

// diff --exit-code: the records differ.
constexpr int kExitDiffers = 5;

// The note's texts come from a file anyone with access to the folder may have written:
// escaped like every other text from outside.
std::string ChangesText(const HistoryEntry& entry) {
  // When the note does not say which fields changed, the outcome is not shown either.
  if (!entry.changesKnown) return "(changes not known)";
  std::string fields;
  for (const auto& field : entry.changed) {
    // Fields are joined with ", ", so changed {a, b} gives "a, b".
    fields += (fields.empty() ? "" : ", ") + TerminalText(field);
  }
  if (!entry.outcome.empty()) {
    const std::string what = "(" + TerminalText(entry.outcome) + ")";
    // With outcome "x" and fields a, b this reads "(x) meant to change a, b"; with no fields it is
    // just "(x)".
    return fields.empty() ? what : what + " meant to change " + fields;
  }
  // An empty list with no outcome means the write changed nothing.
  return fields.empty() ? "(no change)" : fields;
}

// The record the device holds, its bytes and its history key.
struct DeviceRecord {
  std::vector<std::uint8_t> bytes;
  ConfigRecord record;
  RecordLayout layout;
  std::string key;
};

// Reads the device's record once and derives its history key from the record and layout; the key
// and layout together select the device's entries.
DeviceRecord ReadDevice(Connection& connection) {
  DeviceRecord d;
  // ReadRecordBytes fills d.record as well as returning the raw bytes.
  d.bytes = connection.ReadRecordBytes(&d.record);
  d.layout = connection.Layout();
  d.key = HistoryDeviceKey(d.record, d.layout);
  return d;
}

// Entry N (1 = newest) of the device, or CliError(kExitBadInput).
HistoryEntry EntryOf(const History& history, const DeviceRecord& device, long index) {
  const auto entries = history.Entries(device.key, device.layout);
  // With 3 entries, index 0 and index 4 are refused, and index 1 reads entries[0].
  if (index < 1 || static_cast<std::size_t>(index) > entries.size()) {
    throw CliError(kExitBadInput, "no history entry " + std::to_string(index) + " for " +
                                      device.key + " (" + LayoutName(device.layout) + "): it has " +
                                      std::to_string(entries.size()) + " in " +
                                      TerminalText(history.Folder()));
  }
  return entries[static_cast<std::size_t>(index - 1)];
}

ConfigRecord DecodeEntry(const HistoryEntry& entry) {
  // The file is decoded with the layout stored in the entry, not with the device's current layout.
  return DecodeRecordFile(ReadInputFile(entry.path), entry.layout, entry.path);
}

// Accepts only a whole positive number: "3" gives 3, while "3x" (1 of 2 characters used), "" and
// "0" are refused.
long ParseEntryIndex(const std::string& text, const std::string& what) {
  std::size_t used = 0;
  long n = 0;
  try {
    n = std::stol(text, &used);
  } catch (const std::exception&) {
    // An invalid or out-of-range number makes stol throw; resetting used sends both cases to the
    // same refusal below.
    used = 0;
  }
  if (used == 0 || used != text.size() || n < 1) {
    throw CliError(kExitBadInput, what + ": expected a history entry number (1 is the newest)");
  }
  return n;
}

// One side of a diff.
struct Operand {
  // The argument as given; also the key into DiffSources' raw byte map.
  std::string name;
  ConfigRecord record;
  std::optional<RecordLayout> layout;  // none: a JSON object, which carries every field
  std::optional<Json> partialJson;     // JSON with some fields only: laid over the other side
  std::optional<Json> json;            // the JSON object, when the side is one
};

// The fields json side sets that the model it was given (the other side's) lacks, with null
// on the other side, merged into changes in the record's field order. jsonIsNew: json is
// the diff's second side.
void AddFieldsTheModelLacks(const Operand& json, const Operand& other, bool jsonIsNew,
                            std::vector<FieldChange>& changes) {
  // Runs only when json is a JSON side and both sides have a layout by now; Resolve gives a JSON
  // side its layout from the other side.
  if (!json.json || !json.layout || !other.layout) return;
  for (FieldChange lacked : FieldsTheModelLacks(*json.json, other.record, *json.layout)) {
    // The change as found suits a JSON first side; when the JSON is the second side, old and new
    // are swapped so that its value appears as the new one.
    if (jsonIsNew) std::swap(lacked.oldValue, lacked.newValue);
    changes.push_back(std::move(lacked));
  }
  // A stable sort by field position places the added changes among DiffRecords' changes and keeps
  // the relative order of changes at the same position.
  std::stable_sort(changes.begin(), changes.end(), [](const FieldChange& x, const FieldChange& y) {
    return FindField(x.name) < FindField(y.name);
  });
}

// Loads the two sides of a diff and shares one device read between them: "device" and "@N" both go
// through Device(), which connects and reads only on its first call.
class DiffSources {
 public:
  DiffSources(const Options& options, DeviceOutput& io) : options_(options), io_(io) {}

  Operand Load(const std::string& name) {
    Operand op;
    op.name = name;
    if (name == "device") {
      const DeviceRecord& d = Device();
      op.record = d.record;
      op.layout = d.layout;
      return op;
    }
    // @N is an entry of the connected device's history, so this side also needs the device read.
    if (!name.empty() && name[0] == '@') {
      const DeviceRecord& d = Device();
      const HistoryEntry entry = EntryOf(History(), d, ParseEntryIndex(name.substr(1), name));
      op.record = DecodeEntry(entry);
      op.layout = entry.layout;
      return op;
    }
    const std::vector<std::uint8_t> bytes = ReadInputFile(name);
    // A JSON file that has every field becomes a whole record now; one that lacks fields is kept
    // to be laid over the other side in Resolve.
    if (IsJsonInput(name, bytes)) {
      const Json fields = ReadRecordJson(bytes, name, false);
      op.json = fields;
      if (MissingFields(fields).empty()) {
        ApplyCheckedJson(fields, op.record);
      } else {
        op.partialJson = fields;
      }
      return op;
    }
    op.layout = LayoutFromExtension(name);
    // Without a layout from the extension, the bytes wait in rawBytes_ until Resolve knows the
    // other side's layout.
    if (op.layout) op.record = DecodeRecordFile(bytes, *op.layout, name);
    else rawBytes_[name] = bytes;  // decoded once the other side's model is known
    return op;
  }

  // A raw file without a record extension takes the other side's model; partial JSON is
  // laid over the other side's record; complete JSON takes the other side's model.
  void Resolve(Operand& op, const Operand& other) {
    // A raw file can only borrow a layout the other side already has; for example, two raw files
    // are refused here.
    if (rawBytes_.contains(op.name) && !op.layout) {
      if (!other.layout) {
        throw CliError(kExitBadInput, op.name + ": cannot tell its model (name it .qvc or .itc)");
      }
      op.layout = other.layout;
      op.record = DecodeRecordFile(rawBytes_[op.name], *op.layout, op.name);
      return;
    }
    // Only one side may be partial, since each partial side needs a whole record under it.
    if (op.partialJson) {
      if (other.partialJson) {
        throw CliError(kExitBadInput, "both sides hold only some fields: one side must be a "
                                      "whole record");
      }
      // Starting from a copy of the other side's record means only the fields the JSON sets can
      // differ.
      op.record = other.record;
      ApplyCheckedJson(*op.partialJson, op.record);
    }
    // Complete JSON carries no layout of its own and takes the other side's, which
    // AddFieldsTheModelLacks needs.
    if (!op.layout) op.layout = other.layout;
  }

 private:
  // Keeps both the connection and the record after the first call, so "diff @1 device" reads the
  // device only once.
  const DeviceRecord& Device() {
    if (!device_) {
      connection_.emplace(options_.port, io_);
      device_ = ReadDevice(*connection_);
    }
    return *device_;
  }

  const Options& options_;
  DeviceOutput& io_;
  std::optional<Connection> connection_;
  std::optional<DeviceRecord> device_;
  // Raw files' bytes by name, held from Load until Resolve decodes them.
  std::map<std::string, std::vector<std::uint8_t>> rawBytes_;
};

}  // namespace

void ConfigureHistory(CLI::App& sub, Options& o) {
  sub.add_option("--port", o.port, "Use this port instead of searching for the device");
  sub.add_flag("--json", o.json, "Print one JSON array with the device's (or each device's) entries");
  sub.add_flag("--all", o.all, "List every device's entries (no device needed)");
}

void ConfigureRestore(CLI::App& sub, Options& o) {
  AddDevicePortOptions(sub, o);
  // N is read as text into o.input; RunRestore parses it with ParseEntryIndex.
  sub.add_option("N", o.input, "The history entry to write back (1 is the newest)")->required();
  sub.add_flag("--no-history", o.noHistory, "Do not keep the current record in the history");
}

void ConfigureDiff(CLI::App& sub, Options& o) {
  sub.add_option("--port", o.port, "Use this port instead of searching for the device");
  sub.add_option("A", o.input,
                 "A record file (.qvc, .itc), a JSON file, a history entry @N, or device")
      ->required();
  // An empty B makes RunDiff compare A with the device.
  sub.add_option("B", o.second, "The same kinds (default: device)");
  sub.add_flag("--json", o.json, "Print whether they differ and the {old, new} pair of each field");
  sub.add_flag("--exit-code", o.exitCode, "End with code 5 when the records differ");
}

void AddWriteHistoryOptions(CLI::App& sub, Options& o) {
  sub.add_flag("--no-history", o.noHistory,
               "Do not keep the record the device held in the history");
  sub.add_flag("--dry-run", o.dryRun, "Print what the write would change and send nothing");
}

namespace {

// "2026-12-13 10:00:00.123" (UTC) -> "2026-12-13T10:00:00.123Z".
std::string IsoTime(const std::string& time) {
  std::string iso = time;
  // Only a space at position 10, right after a yyyy-mm-dd date, is replaced; a time of any other
  // shape is kept as it is and still gets the Z.
  if (iso.size() > 10 && iso[10] == ' ') iso[10] = 'T';
  return iso + "Z";
}

Json EntryJson(const HistoryEntry& entry, std::size_t index) {
  // Unknown changes and an empty outcome become JSON null rather than an empty list or string, so
  // they stay distinct from a note of no change.
  return Json{{"index", index},
              {"time", IsoTime(entry.time)},
              {"changes", entry.changesKnown ? Json(entry.changed) : Json()},
              {"outcome", entry.outcome.empty() ? Json() : Json(entry.outcome)},
              {"file", entry.path}};
}

Json HistoryDeviceJson(const std::string& port, const std::string& device, RecordLayout layout,
                       const std::vector<HistoryEntry>& entries) {
  // An empty port becomes null; --all --json passes one, since its entries are not tied to a
  // connected device.
  Json item{{"schema", kJsonSchema},
            {"port", port.empty() ? Json() : Json(port)},
            {"device", device},
            {"model", LayoutName(layout)},
            {"entries", Json::array()}};
  for (std::size_t i = 0; i < entries.size(); ++i) {
    item["entries"].push_back(EntryJson(entries[i], i + 1));
  }
  return item;
}

}  // namespace

int RunHistory(const Options& options) {
  TerminalDevice terminal(false, SaysFor(options));
  DeviceOutput& io = terminal.Output();
  History history;
  // A folder that is not one is said before the device is asked anything, as write says it.
  history.CheckReadable();
  // --all reads only the history folder and never connects to a device.
  if (options.all && options.json) {
    Json array = Json::array();
    std::vector<HistoryEntry> group;
    // Consecutive entries with the same device and layout form one item, and an entry of another
    // device or layout closes the group; entries of one device that are not adjacent would give
    // two items.
    auto flush = [&] {
      if (!group.empty()) {
        array.push_back(HistoryDeviceJson("", group.front().device, group.front().layout, group));
      }
      group.clear();
    };
    for (const auto& entry : history.AllEntries()) {
      if (!group.empty() &&
          (entry.device != group.front().device || entry.layout != group.front().layout)) {
        flush();
      }
      group.push_back(entry);
    }
    // The last group is flushed after the loop; with no entries at all, the array stays empty.
    flush();
    // error_handler_t::replace substitutes invalid UTF-8 in texts from the folder instead of
    // throwing.
    io.Out() << array.dump(2, ' ', false, Json::error_handler_t::replace) << '\n' << std::flush;
    return kExitOk;
  }
  if (options.all) {
    std::string group;
    int index = 0;
    for (const auto& entry : history.AllEntries()) {
      const std::string device = TerminalText(entry.device) + "  " + LayoutName(entry.layout);
      // Numbering restarts at 1 whenever the device and model text changes from the previous line.
      index = device == group ? index + 1 : 1;
      group = device;
      io.Out() << device << "  " << index << "  " << entry.time << " UTC  " << ChangesText(entry)
                << '\n';
    }
    io.Out().flush();
    return kExitOk;
  }
  // Without --all, the connected device's key and layout pick its entries.
  Connection connection(options.port, io);
  const DeviceRecord device = ReadDevice(connection);
  const auto entries = history.Entries(device.key, device.layout);
  if (options.json) {
    const Json array = Json::array(
        {HistoryDeviceJson(connection.PortName(), device.key, device.layout, entries)});
    io.Out() << array.dump(2, ' ', false, Json::error_handler_t::replace) << '\n' << std::flush;
    return kExitOk;
  }
  io.Out() << TerminalText(device.key) << "  " << LayoutName(device.layout) << ": "
            << entries.size() << (entries.size() == 1 ? " entry\n" : " entries\n");
  for (std::size_t i = 0; i < entries.size(); ++i) {
    io.Out() << (i + 1) << "  " << entries[i].time << " UTC  " << ChangesText(entries[i]) << '\n';
  }
  io.Out().flush();
  return kExitOk;
}

int RunRestore(const Options& options, DeviceOutput& io) {
  // The entry number is checked before the history folder or the device is touched.
  const long index = ParseEntryIndex(options.input, options.input);
  History history;
  // With history kept, the folder is checked before connecting, so a history failure ends the
  // command with nothing sent.
  if (!options.noHistory) history.Prepare();
  Connection connection(options.port, io);
  const DeviceRecord device = ReadDevice(connection);
  const HistoryEntry entry = EntryOf(history, device, index);
  const std::vector<std::uint8_t> bytes = ReadInputFile(entry.path);
  const ConfigRecord wanted = DecodeRecordFile(bytes, entry.layout, entry.path);

  // The entry's bytes go back as the device held them, without the page's rules.
  const ConfigRead held{CXmit::Outcome::Ok, true, device.bytes};
  // The chain holds pointers to locals: the device's bytes and record as already read, and the
  // entry's file bytes. All of them outlive the WriteRecord call below.
  WriteRecordOptions chain;
  chain.heldAlready = &held;
  chain.heldRecordAlready = &device.record;
  chain.bytesAsStored = &bytes;
  // Without --no-history, the chain is given the history, so the record the device held is kept
  // before it is overwritten.
  if (!options.noHistory) chain.history = &history;
  const WriteRecordResult written = WriteRecord(connection.Session(), wanted, chain);
  // A failure at the Compare step does not throw here; a device that ends up holding a different
  // record is reported below with the diff and kExitDeviceFailed.
  if (written.failed != WriteStep::Compare) ThrowUnlessWritten(written, io.Err());
  const ConfigRecord& stored = written.stored;
  const std::vector<std::uint8_t>& readBack = written.storedBytes;
  if (options.json) {
    io.Result()["entry"] = index;
    io.Result()["time"] = IsoTime(entry.time);
    // holds is true only when the read-back bytes equal the entry's file byte for byte.
    io.Result()["holds"] = readBack == bytes;
    io.Result()["changes"] =
        DiffToJson(DiffRecords(wanted, entry.layout, stored, device.layout));
  }
  if (readBack == bytes) {
    io.Out() << "restored entry " << index << " (" << entry.time
              << " UTC): the device holds it\n";
    io.Out().flush();
    return kExitOk;
  }
  io.Out() << "restored entry " << index << " (" << entry.time
            << " UTC): the device holds a different record\n"
            << DiffToText(DiffRecords(wanted, entry.layout, stored, device.layout));
  io.Out().flush();
  return kExitDeviceFailed;
}

int RunDiff(const Options& options) {
  TerminalDevice terminal(false, SaysFor(options));
  DeviceOutput& io = terminal.Output();
  DiffSources sources(options, io);
  // A is loaded before B, so when both name the device or @N, the connection is opened while
  // loading A.
  Operand a = sources.Load(options.input);
  Operand b = sources.Load(options.second.empty() ? "device" : options.second);
  // b is resolved against a after a has been updated. For example, with complete JSON as a and a
  // .qvc file as b, a takes b's layout and Resolve(b, a) changes nothing.
  sources.Resolve(a, b);
  sources.Resolve(b, a);
  auto changes = DiffRecords(a.record, a.layout, b.record, b.layout);
  // JSON takes the other side's model: the fields it sets that the model lacks are a
  // difference all the same (a write of it would drop them).
  AddFieldsTheModelLacks(a, b, false, changes);
  AddFieldsTheModelLacks(b, a, true, changes);
  if (options.json) {
    const Json result{{"schema", kJsonSchema},
                      {"differ", !changes.empty()},
                      {"changes", DiffToJson(changes)}};
    io.Out() << result.dump(2, ' ', false, Json::error_handler_t::replace) << '\n';
  } else {
    io.Out() << DiffToText(changes);
  }
  io.Out().flush();
  // Without --exit-code, differing records still end with kExitOk.
  return options.exitCode && !changes.empty() ? kExitDiffers : kExitOk;
}

void PrepareWriteHistory(const Options& options) {
  if (!options.noHistory && !options.dryRun) History().Prepare();
}

std::vector<FieldChange> DryRunChanges(const WritePlan& plan) {
  // What the device would hold: the bytes sent, read as the device reads them.
  ConfigRecord next = plan.held;
  // The bytes that would be sent are decoded over a copy of the held record, and the result is
  // compared with the held record under the same layout.
  DecodeConfigRecord(plan.wire.data(), plan.wire.size(), plan.layout, next);
  return DiffRecords(plan.held, plan.layout, next, plan.layout);
}

}  // namespace zentorctl
