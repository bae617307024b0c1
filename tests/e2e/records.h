// Configuration records written out byte by byte, for both layouts, with the JSON that
// zentorctl shows for them. The bytes are literal: tests never take them from the
// simulator's or the tool's own codec.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/support/sim_process.h"

namespace e2e {

using testsupport::Bytes;

enum class Model { QV740XR, QV360XR };

inline const char* ModelName(Model m) { return m == Model::QV740XR ? "QV740XR" : "QV360XR"; }
inline const char* Extension(Model m) { return m == Model::QV740XR ? ".qvc" : ".itc"; }

// The fields the tests vary; everything else is fixed in each builder.
struct RecordVars {
  std::uint32_t frequencyKHz = 650000;
  std::uint8_t levelAttenuation = 12;
  std::uint8_t networkVersion = 5;
  std::uint16_t serviceId = 0x0304;
  std::uint8_t lcnKind = 2;
  std::string serviceName = "Svc";  // one byte a character, as on the wire
  std::string eitName = "Ev";
  bool withTail = true;             // QV740XR: the optional tail after ipGateway
};

Bytes RecordBytes(Model model, const RecordVars& vars = {});

// The record of RecordBytes(model) as decode prints it and read --json holds it.
nlohmann::json RecordJson(Model model);

// The one device's object of a device command's --json output (an array of one, with its
// schema version); null when the output is not that.
nlohmann::json OnlyDevice(const std::string& out);

}  // namespace e2e
