/*
 * Builds the test records as literal bytes, along with the JSON that zentorctl shows for them.
 * Builder appends little-endian integers and NUL-terminated text to its public bytes vector. Qv740
 * and Qv360 each write one model's layout, with fixed values everywhere except the fields taken
 * from RecordVars. RecordBytes picks the layout by model, and RecordJson parses the matching fixed
 * JSON, which fits RecordBytes only under default RecordVars.
 */
#include "tests/e2e/records.h"

namespace e2e {
namespace {

class Builder {
 public:
  Builder& U8(std::uint8_t v) { return Put(v); }
  // Low byte first: U16(0x1234) appends 0x34, then 0x12.
  Builder& U16(std::uint16_t v) { return Put(v & 0xFF).Put(v >> 8); }
  // Two U16 halves, low half first: 650000 is 0x0009EB10 and goes out as 10 EB 09 00.
  Builder& U32(std::uint32_t v) { return U16(v & 0xFFFF).U16(v >> 16); }
  // Each char becomes one byte with no encoding applied, and a 0 byte ends the text; an empty
  // string writes the 0 alone.
  Builder& Text(const std::string& s) {
    for (const char c : s) Put(static_cast<std::uint8_t>(c));
    return Put(0);
  }
  Bytes bytes;

 private:
  // Keeps only the low 8 bits; U16 and U32 split their values beforehand, so nothing is lost.
  Builder& Put(unsigned v) {
    bytes.push_back(static_cast<std::uint8_t>(v));
    return *this;
  }
};

Bytes Qv740(const RecordVars& v) {
  Builder b;
  b.Text("REF-1");
  b.U8(1).U8(1).U8(2).U32(v.frequencyKHz).U8(2).U8(1).U8(2).U8(3).U8(1).U8(v.levelAttenuation)
      .U8(4).U16(6875).U8(v.networkVersion).U16(0x1234).U16(0x20FA);
  b.Text("Net \xE9");
  b.U16(0x0102).U8(0xA1).U16(v.serviceId).U8(v.lcnKind).U16(0x0506).U16(0x0708);
  b.Text(v.serviceName);
  b.U16(0x0100).U16(0x0101).U16(0x0102).U16(8000).U8(3).U8(1).U8(2).U8(0xA2).U8(0xA3).U8(0xA4)
      .U8(1).U8(1);
  b.Text("239.0.0.9");
  b.U16(1234).U8(0xA5).U8(0xA6).U8(2);
  b.Text("a.dg1");
  b.U8(0x02).U8(0x11).U8(0x22).U8(0x33).U8(0x44).U8(0x55).U8(0);
  b.Text("10.0.0.2").Text("255.0.0.0").Text("10.0.0.1");
  // Without the tail the record ends after the gateway text; kQv740Json carries the tail's fields,
  // so it fits only when withTail is set.
  if (v.withTail) b.U8(0).U8(1).U8(0).Text(v.eitName).Text("Txt").U8(1).U8(2).U8(0xA7);
  return b.bytes;
}

// The shorter layout has no optional tail, so withTail is ignored here.
Bytes Qv360(const RecordVars& v) {
  Builder b;
  b.Text("S1");
  b.U8(3).U8(3).U32(v.frequencyKHz).U8(1).U8(0).U8(1).U8(2).U8(3).U8(v.levelAttenuation)
      .U8(v.networkVersion).U16(0x0A0B).U16(0x0C0D);
  b.Text("N");
  b.U16(9).U16(v.serviceId).U8(v.lcnKind).U16(11);
  b.Text(v.serviceName);
  b.U16(0x0200).U16(0x0201).U16(0x0202).U16(500).U8(4).U8(1);
  b.Text(v.eitName).Text("T").Text("L.dg1");
  return b.bytes;
}

// Mirrors Qv740 under default RecordVars; for example, serviceId 772 is 0x0304 and networkId 4660
// is the 0x1234 written after networkVersion.
constexpr const char* kQv740Json = R"({
  "reference": "REF-1", "defaultCountry": 1, "country": 1, "outputMode": 2,
  "frequencyKHz": 650000, "bandwidth": 2, "transmissionMode": 1, "dvbtConstellation": 2,
  "codeRate": 3, "guardInterval": 1, "levelAttenuation": 12, "dvbcConstellation": 4,
  "symbolRate": 6875, "networkVersion": 5, "networkId": 4660, "originalNetworkId": 8442,
  "networkName": "Net \u00e9", "transportStreamId": 258, "opaque1": 161, "serviceId": 772,
  "lcnKind": 2, "lcn": 1286, "hdLcn": 1800, "serviceName": "Svc", "pmtPid": 256,
  "videoPid": 257, "audioPid": 258, "videoBitrateKbps": 8000, "audioBitrate": 3,
  "audioInput": 1, "videoInput": 2, "opaque2": 162, "opaque3": 163, "opaque4": 164,
  "strictCbr": 1, "ipProtocol": 1, "ipDestAddress": "239.0.0.9", "ipDestPort": 1234,
  "opaque5": 165, "opaque6": 166, "hdmiPcmVolume": 2, "logoName": "a.dg1",
  "macAddress": [2, 17, 34, 51, 68, 85], "dhcp": 0, "ipAddress": "10.0.0.2",
  "ipMask": "255.0.0.0", "ipGateway": "10.0.0.1", "hardwareType": 0, "allowVbr": 1,
  "h264Profile": 0, "eitName": "Ev", "eitText": "Txt", "audioCodec": 1, "videoCodec": 2,
  "opaque7": 167
})";

// Fields the short layout lacks show the values a decode gives them.
constexpr const char* kQv360Json = R"({
  "reference": "S1", "defaultCountry": 3, "country": 3, "outputMode": 1,
  "frequencyKHz": 650000, "bandwidth": 1, "transmissionMode": 0, "dvbtConstellation": 1,
  "codeRate": 2, "guardInterval": 3, "levelAttenuation": 12, "dvbcConstellation": 0,
  "symbolRate": 0, "networkVersion": 5, "networkId": 2571, "originalNetworkId": 3085,
  "networkName": "N", "transportStreamId": 9, "opaque1": 1, "serviceId": 772,
  "lcnKind": 2, "lcn": 11, "hdLcn": 0, "serviceName": "Svc", "pmtPid": 512,
  "videoPid": 513, "audioPid": 514, "videoBitrateKbps": 500, "audioBitrate": 4,
  "audioInput": 0, "videoInput": 0, "opaque2": 0, "opaque3": 50, "opaque4": 0,
  "strictCbr": 1, "ipProtocol": 0, "ipDestAddress": "192.168.1.12", "ipDestPort": 0,
  "opaque5": 0, "opaque6": 0, "hdmiPcmVolume": 0, "logoName": "L.dg1",
  "macAddress": [0, 0, 0, 0, 0, 0], "dhcp": 1, "ipAddress": "192.168.1.10",
  "ipMask": "255.255.255.0", "ipGateway": "192.168.1.1", "hardwareType": 1, "allowVbr": 0,
  "h264Profile": 0, "eitName": "Ev", "eitText": "T", "audioCodec": 1, "videoCodec": 0,
  "opaque7": 1
})";

}  // namespace

// Every model other than QV740XR gets the QV360XR layout.
Bytes RecordBytes(Model model, const RecordVars& vars) {
  return model == Model::QV740XR ? Qv740(vars) : Qv360(vars);
}

// Parsed anew on each call, so a test may change the returned object freely.
nlohmann::json RecordJson(Model model) {
  return nlohmann::json::parse(model == Model::QV740XR ? kQv740Json : kQv360Json);
}

nlohmann::json OnlyDevice(const std::string& out) {
  // Parsing without exceptions turns malformed output into a discarded value, which is not an
  // array, so null is returned.
  const nlohmann::json parsed = nlohmann::json::parse(out, nullptr, false);
  if (!parsed.is_array() || parsed.size() != 1 || !parsed[0].is_object() ||
      parsed[0].value("schema", 0) != 1) {
    return nullptr;
  }
  return parsed[0];
}

}  // namespace e2e
