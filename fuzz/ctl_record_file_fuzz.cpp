// Fuzzes zentorctl's record-file input (write FILE.qvc/.itc, decode FILE) with a fuzzed file
// name and content. An incomplete record is bad input (exit code 2) with a message safe to
// print; a complete one holds only values its fields carry, is sent as the notes say, and
// comes back the same through its JSON form.
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/fuzz_cli.h"
#include "fuzz/fuzz_input.h"

using fuzzcheck::Require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // flags (layout, level top), the file name, the content.
  fuzzcheck::Input input(data, size);
  const std::uint8_t flags = input.Byte();
  const RecordLayout layout = (flags & 1) ? RecordLayout::QV360XR : RecordLayout::QV740XR;
  const std::int32_t levelTop = (flags & 4) ? 15 : 29;
  const std::string path = input.Text(64);
  const std::vector<std::uint8_t> bytes = input.Rest();

  // How write tells the file's kind; a record file's extension names exactly one layout.
  const bool json = zentorctl::IsJsonInput(path, bytes);
  if (LayoutFromExtension(path)) Require(!json, "a record file taken as JSON");

  ConfigRecord record;
  try {
    record = zentorctl::DecodeRecordFile(bytes, layout, path);
  } catch (const zentorctl::CliError& e) {
    Require(e.code() == zentorctl::kExitBadInput, "a bad record file ends with another exit code");
    fuzzcheck::RequireTerminalSafe(e.what());
    return 0;
  }
  Require(bytes.size() <= kRecordBufferSize, "a record file over 512 bytes was taken");
  fuzzcheck::RequireDecodedRecord(record);
  std::ostringstream warnings;
  zentorctl::ReportPageWarnings(record, warnings);
  fuzzcheck::RequireTerminalSafe(warnings.str());
  fuzzcheck::RequireTerminalSafe(zentorctl::RecordToText(record));
  fuzzcheck::RequireSentAndShownAlike(record, layout, levelTop);
  return 0;
}
