// Fuzzes zentorctl's JSON input (write FILE.json, encode JSON). Bad input must end as bad
// input (exit code 2) with a message safe to print; accepted input, laid over a record,
// must be sent as the notes say and come back the same through its JSON form.
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_cli.h"
#include "fuzz/fuzz_input.h"

using fuzzcheck::Require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // flags (layout, every field required, level top), the JSON text.
  fuzzcheck::Input input(data, size);
  const std::uint8_t flags = input.Byte();
  const RecordLayout layout = (flags & 1) ? RecordLayout::QV360XR : RecordLayout::QV740XR;
  const bool requireAll = (flags & 2) != 0;
  const std::int32_t levelTop = (flags & 4) ? 15 : 29;
  const std::vector<std::uint8_t> bytes = input.Rest();

  zentorctl::Json fields;
  try {
    fields = zentorctl::ReadRecordJson(bytes, "input.json", requireAll);
  } catch (const zentorctl::CliError& e) {
    Require(e.code() == zentorctl::kExitBadInput, "bad JSON ends with another exit code");
    fuzzcheck::RequireTerminalSafe(e.what());
    return 0;
  }
  // Anything else thrown escapes and ends the run: zentorctl would say "unexpected error".
  ConfigRecord record;
  zentorctl::ApplyCheckedJson(fields, record);
  fuzzcheck::RequireSentAndShownAlike(record, layout, levelTop);
  return 0;
}
