/*
 * Turns the bytes a user hands over into a decoded record or a checked JSON object of fields,
 * throwing CliError with kExitBadInput on bad input. ReadRecordJson checks JSON by laying it over
 * a scratch record, so every problem lands in one message. ApplyCheckedJson later lays the same
 * fields over the real record. IsJsonInput decides which of these paths a file takes.
 */
#include "cli/record_input.h"

#include <algorithm>

#include "cli/cli_error.h"
#include "cli/terminal_text.h"
#include "config/config_file.h"
#include "i18n/ascii.h"

namespace zentorctl {
namespace {

std::string JoinLines(const std::string& head, const std::vector<std::string>& lines) {
  std::string out = head;
  // Each problem gets its own line, indented two spaces under head; a head with two problems gives
  // three lines.
  for (const auto& line : lines) out += "\n  " + line;
  return out;
}

}  // namespace

bool IsJsonInput(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  // The name decides first: ".json" in any case means JSON, and a record file's extension means
  // not JSON; only other names fall through to the content.
  if (EndsWithIgnoringCase(path, ".json")) return true;
  if (LayoutFromExtension(path)) return false;
  const auto first = std::find_if(bytes.begin(), bytes.end(),
                                  [](std::uint8_t b) { return !std::isspace(b); });
  // Leading whitespace is skipped; empty or all-blank content is not JSON.
  return first != bytes.end() && *first == '{';
}

RecordLayout LayoutFromModelName(const std::string& model) {
  const std::optional<RecordLayout> layout = LayoutNamed(model);
  if (!layout) throw CliError(kExitBadInput, "unknown model " + TerminalText(model));
  return *layout;
}

ConfigRecord DecodeRecordFile(const std::vector<std::uint8_t>& bytes, RecordLayout layout,
                              const std::string& path) {
  ConfigRecord record;
  // The message gives the byte count beside the layout's name.
  if (!DecodeConfigRecord(bytes.data(), bytes.size(), layout, record)) {
    throw CliError(kExitBadInput, TerminalText(path) + ": not a complete " + LayoutName(layout) +
                                      " configuration record (" + std::to_string(bytes.size()) +
                                      " bytes)");
  }
  return record;
}

Json ReadRecordJson(const std::vector<std::uint8_t>& bytes, const std::string& path,
                    bool requireAll) {
  const Json fields = ParseJsonObject(std::string(bytes.begin(), bytes.end()), path);
  std::vector<std::string> problems;
  if (requireAll) {
    // Missing fields are listed before the problems ApplyJsonFields finds.
    for (const auto& name : MissingFields(fields)) problems.push_back("missing field '" + name + "'");
  }
  // A default record only collects ApplyJsonFields' complaints; its values are dropped.
  ConfigRecord scratch;
  for (auto& problem : ApplyJsonFields(fields, scratch)) problems.push_back(std::move(problem));
  if (!problems.empty()) {
    throw CliError(kExitBadInput, JoinLines(TerminalText(path) + ": bad record fields:", problems));
  }
  return fields;
}

void ApplyCheckedJson(const Json& fields, ConfigRecord& record) {
  // ApplyJsonFields leaves record unchanged when it reports problems, so after this throw the
  // record is as it was.
  const auto problems = ApplyJsonFields(fields, record);
  if (!problems.empty()) throw CliError(kExitBadInput, JoinLines("bad record fields:", problems));
}

}  // namespace zentorctl
