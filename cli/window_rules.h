// What the desktop tool does to a record between taking it from its page and sending it:
// the page's range and length warnings (they warn, they never block), the level control's
// range, and the replacements before encoding.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "config/config_record.h"
#include "cli/cli_error.h"
#include "config/page_rules.h"

namespace zentorctl {

// Prints each warning as "zentorctl: warning: <field> is <value>: <message>".
void ReportPageWarnings(const ConfigRecord& record, std::ostream& diag);

// Warns about given as the page does, then notes every value the page's rules changed in
// sent and every text of sent with characters the device cannot show.
void NoteRulesApplied(const ConfigRecord& given, const ConfigRecord& sent, std::ostream& diag);

// "<field> is written as <value> (was <value>)" for each field the page's rules changed
// between given and sent.
std::vector<std::string> RuleChanges(const ConfigRecord& given, const ConfigRecord& sent);

// The error for a record that does not fit a record buffer.
CliError RecordTooLong(std::size_t size);

// Warns as the page does, keeps levelAttenuation within levelLimit, applies
// PrepareForEncoding, notes every value that changed and every text with characters the
// device cannot show, and encodes. record ends as it was sent. Throws
// CliError(kExitBadInput) when the record does not fit a record buffer.
std::vector<std::uint8_t> EncodeAsWindowWrites(ConfigRecord& record, RecordLayout layout,
                                               std::int32_t levelLimit, std::ostream& diag);

}  // namespace zentorctl
