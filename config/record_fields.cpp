/*
 * Describes every ConfigRecord field once, as a name, a wire kind and a pointer to its member, and
 * derives the lookups, value reads and record comparisons from that array. FindField searches
 * kFields by name, and LayoutHasField adds the shorter QV360XR name list on top of it. ValueOf
 * reads one field into the FieldValue variant through the member pointer that its kind selects.
 * DiffRecords walks RecordFields in order, asks LayoutHasField which sides carry each field, and
 * compares the values through ValueOf. A new record field needs an entry here, and also in
 * kQv360Fields when that layout carries it.
 */
#include "config/record_fields.h"

#include <algorithm>
#include <array>

namespace {

using R = ConfigRecord;

// Text entries set only the text member pointer and numeric entries only the number pointer, so
// ValueOf chooses the member from the kind alone.
constexpr FieldInfo Text(std::string_view name, std::u16string R::*member) {
  return {name, FieldKind::Text, nullptr, member};
}
constexpr FieldInfo Num(std::string_view name, FieldKind kind, std::int32_t R::*member) {
  return {name, kind, member, nullptr};
}

constexpr auto U8 = FieldKind::U8;
constexpr auto U16 = FieldKind::U16;
constexpr auto U32 = FieldKind::U32;

// name, wire kind, member
constexpr std::array kFields{
    Text("reference", &R::reference),
    Num("defaultCountry", U8, &R::defaultCountry),
    Num("country", U8, &R::country),
    Num("outputMode", U8, &R::outputMode),
    Num("frequencyKHz", U32, &R::frequencyKHz),
    Num("bandwidth", U8, &R::bandwidth),
    Num("transmissionMode", U8, &R::transmissionMode),
    Num("dvbtConstellation", U8, &R::dvbtConstellation),
    Num("codeRate", U8, &R::codeRate),
    Num("guardInterval", U8, &R::guardInterval),
    Num("levelAttenuation", U8, &R::levelAttenuation),
    Num("dvbcConstellation", U8, &R::dvbcConstellation),
    Num("symbolRate", U16, &R::symbolRate),
    Num("networkVersion", U8, &R::networkVersion),
    Num("networkId", U16, &R::networkId),
    Num("originalNetworkId", U16, &R::originalNetworkId),
    Text("networkName", &R::networkName),
    Num("transportStreamId", U16, &R::transportStreamId),
    Num("opaque1", U8, &R::opaque1),
    Num("serviceId", U16, &R::serviceId),
    Num("lcnKind", U8, &R::lcnKind),
    Num("lcn", U16, &R::lcn),
    Num("hdLcn", U16, &R::hdLcn),
    Text("serviceName", &R::serviceName),
    Num("pmtPid", U16, &R::pmtPid),
    Num("videoPid", U16, &R::videoPid),
    Num("audioPid", U16, &R::audioPid),
    Num("videoBitrateKbps", U16, &R::videoBitrateKbps),
    Num("audioBitrate", U8, &R::audioBitrate),
    Num("audioInput", U8, &R::audioInput),
    Num("videoInput", U8, &R::videoInput),
    Num("opaque2", U8, &R::opaque2),
    Num("opaque3", U8, &R::opaque3),
    Num("opaque4", U8, &R::opaque4),
    Num("strictCbr", U8, &R::strictCbr),
    Num("ipProtocol", U8, &R::ipProtocol),
    Text("ipDestAddress", &R::ipDestAddress),
    Num("ipDestPort", U16, &R::ipDestPort),
    Num("opaque5", U8, &R::opaque5),
    Num("opaque6", U8, &R::opaque6),
    Num("hdmiPcmVolume", U8, &R::hdmiPcmVolume),
    Text("logoName", &R::logoName),
    FieldInfo{"macAddress", FieldKind::Mac},
    Num("dhcp", U8, &R::dhcp),
    Text("ipAddress", &R::ipAddress),
    Text("ipMask", &R::ipMask),
    Text("ipGateway", &R::ipGateway),
    Num("hardwareType", U8, &R::hardwareType),
    Num("allowVbr", U8, &R::allowVbr),
    Num("h264Profile", U8, &R::h264Profile),
    Text("eitName", &R::eitName),
    Text("eitText", &R::eitText),
    Num("audioCodec", U8, &R::audioCodec),
    Num("videoCodec", U8, &R::videoCodec),
    Num("opaque7", U8, &R::opaque7),
};

}  // namespace

std::span<const FieldInfo> RecordFields() { return kFields; }

const FieldInfo* FindField(std::string_view name) {
  for (const auto& field : kFields) {
    if (field.name == name) return &field;
  }
  return nullptr;
}

// The switch has no default. A kind that matches no case, Text included, reaches the final return
// and gets 0.
std::uint32_t WireMax(FieldKind kind) {
  switch (kind) {
    case FieldKind::U8:
    case FieldKind::Mac:
      return 0xFF;
    case FieldKind::U16:
      return 0xFFFF;
    case FieldKind::U32:
      return 0xFFFFFFFF;
    case FieldKind::Text:
      break;
  }
  return 0;
}

// The fields of the QV360XR layout; every field of ConfigRecord is on the QV740XR layout.
constexpr std::array<std::string_view, 28> kQv360Fields{
    "reference",        "defaultCountry",   "country",          "frequencyKHz",
    "bandwidth",        "transmissionMode", "dvbtConstellation", "codeRate",
    "guardInterval",    "levelAttenuation", "networkVersion",   "networkId",
    "originalNetworkId", "networkName",     "transportStreamId", "serviceId",
    "lcnKind",          "lcn",              "serviceName",      "pmtPid",
    "videoPid",         "audioPid",         "videoBitrateKbps", "audioBitrate",
    "audioCodec",       "eitName",          "eitText",          "logoName"};

// On QV740XR a field is carried exactly when kFields has it. On any other layout it is checked
// against the 28 names of kQv360Fields, so a name missing from that list, or misspelt there,
// counts as not carried.
bool LayoutHasField(RecordLayout layout, std::string_view field) {
  if (layout == RecordLayout::QV740XR) return FindField(field) != nullptr;
  return std::find(kQv360Fields.begin(), kQv360Fields.end(), field) != kQv360Fields.end();
}

// U32 values go through uint32_t first, so a stored negative int32 reads as the wire value: -1
// becomes 4294967295. U8 and U16 values are widened as stored, with no masking to their wire
// width.
FieldValue ValueOf(const ConfigRecord& record, const FieldInfo& field) {
  switch (field.kind) {
    case FieldKind::Text:
      return record.*field.text;
    case FieldKind::Mac: {
      // The six MAC entries are copied into an int32 array, so two records' MACs compare element
      // by element inside the variant.
      std::array<std::int32_t, 6> mac{};
      std::copy(std::begin(record.macAddress), std::end(record.macAddress), mac.begin());
      return mac;
    }
    case FieldKind::U32:
      return static_cast<std::int64_t>(static_cast<std::uint32_t>(record.*field.number));
    case FieldKind::U8:
    case FieldKind::U16:
      break;
  }
  return static_cast<std::int64_t>(record.*field.number);
}

std::vector<FieldChange> DiffRecords(const ConfigRecord& oldRecord,
                                     std::optional<RecordLayout> oldLayout,
                                     const ConfigRecord& newRecord,
                                     std::optional<RecordLayout> newLayout) {
  auto carries = [](std::optional<RecordLayout> layout, std::string_view field) {
    return !layout || LayoutHasField(*layout, field);
  };
  std::vector<FieldChange> changes;
  for (const FieldInfo& field : RecordFields()) {
    const bool inOld = carries(oldLayout, field.name);
    const bool inNew = carries(newLayout, field.name);
    if (!inOld && !inNew) continue;
    std::optional<FieldValue> before, after;
    if (inOld) before = ValueOf(oldRecord, field);
    if (inNew) after = ValueOf(newRecord, field);
    // At least one side is present at this point. Comparing the optionals treats a missing side as
    // unequal to any value, so a field that only one layout carries is always listed. Example: for
    // an old QV360XR record and a new QV740XR record, "dhcp" is listed with no old value.
    if (before == after) continue;
    changes.push_back({std::string(field.name), std::move(before), std::move(after)});
  }
  return changes;
}

std::vector<std::string> FieldNames(const std::vector<FieldChange>& changes) {
  std::vector<std::string> names;
  // One reservation is enough, since each change yields exactly one name.
  names.reserve(changes.size());
  for (const FieldChange& change : changes) names.push_back(change.name);
  return names;
}
