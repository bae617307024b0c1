// Checks shared by the fuzz targets: a decoded record holds only what its bytes can say, and
// a failed check stops the run with the reason on stderr.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "config/record_fields.h"
#include "config/config_record.h"
#include "i18n/device_text.h"

namespace fuzzcheck {

[[noreturn]] inline void Fail(const std::string& why) {
  std::fprintf(stderr, "fuzz check failed: %s\n", why.c_str());
  std::abort();
}

inline void Require(bool condition, const std::string& why) {
  if (!condition) Fail(why);
}

// Whether c is a character some device byte decodes to.
inline bool FromDeviceTable(char16_t c) {
  for (char16_t shown : DeviceCharTable) {
    if (shown == c) return true;
  }
  return false;
}

// Every number of a decoded record fits its field on the wire and the decoder's own limits
// (levelAttenuation 0 to 29, lcnKind 0 to 2); every text character is one of the table's.
inline void RequireDecodedRecord(const ConfigRecord& record) {
  for (const FieldInfo& field : RecordFields()) {
    const std::string name(field.name);
    switch (field.kind) {
      case FieldKind::Text:
        for (char16_t c : record.*field.text) {
          Require(c != 0 && FromDeviceTable(c), name + " holds a character no byte decodes to");
        }
        break;
      case FieldKind::Mac:
        for (std::int32_t b : record.macAddress)
          Require(b >= 0 && b <= 0xFF, "macAddress byte out of range");
        break;
      case FieldKind::U32:
        break;  // all 32 bits are the field's
      default: {
        const std::int32_t value = record.*field.number;
        Require(value >= 0 && static_cast<std::uint32_t>(value) <= WireMax(field.kind),
                name + " = " + std::to_string(value) + " does not fit its field");
      }
    }
  }
  Require(record.levelAttenuation <= 29, "levelAttenuation above 29 after decoding");
  Require(record.lcnKind <= 2, "lcnKind above 2 after decoding");
}

}  // namespace fuzzcheck
