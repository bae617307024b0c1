/*
 * Tells the user, in a single note on diag, which JSON fields a write drops because the device's
 * model lacks them. Nothing is printed when FieldsTheModelLacks finds none.
 */
#include "cli/write_notes.h"

#include "cli/record_diff.h"

namespace zentorctl {

void NoteFieldsTheModelLacks(const Json& fields, const ConfigRecord& held, RecordLayout layout,
                             std::ostream& diag) {
  const std::vector<FieldChange> lacked = FieldsTheModelLacks(fields, held, layout);
  if (lacked.empty()) return;
  std::string names;
  for (const FieldChange& field : lacked) names += (names.empty() ? "" : ", ") + field.name;
  // The names are comma-joined, as in "fields a, b"; a single name takes "field".
  diag << "zentorctl: note: a " << LayoutName(layout) << " has no "
       << (lacked.size() == 1 ? "field " : "fields ") << names << ": not written\n";
}

}  // namespace zentorctl
