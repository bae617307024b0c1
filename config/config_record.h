// ConfigRecord: the device's whole configuration and its two byte layouts. The same bytes
// are the CMD_WRITE_CONFIG payload, the CMD_READ_CONFIG reply and a configuration file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

enum class RecordLayout { QV740XR, QV360XR };

// QV740XR when modelCode is 0, QV360XR for any other value.
RecordLayout LayoutForModel(std::uint8_t modelCode);
// "QV740XR" or "QV360XR", the model a layout belongs to.
const char* LayoutName(RecordLayout layout);
// The layout of the model named exactly as LayoutName names it; nullopt for any other name.
std::optional<RecordLayout> LayoutNamed(std::string_view model);
// ".qvc" for QV740XR, ".itc" for QV360XR: the extension of the layout's configuration files.
std::string ConfigFileExtension(RecordLayout layout);
// The layout whose extension ends path, its letters in any case (ASCII only, whatever the
// locale: "A.QVC" is a QV740XR file); nullopt when path ends with neither.
std::optional<RecordLayout> LayoutFromExtension(std::string_view path);

// The top of the level attenuation: a decoded record never holds more, and the page's
// level control goes no higher (lower on some models, see LevelAttenuationTop).
inline constexpr std::int32_t kLevelAttenuationTop = 29;

// The largest record the tool holds anywhere.
inline constexpr std::size_t kRecordBufferSize = 512;

struct ConfigRecord {
  std::u16string reference;
  std::int32_t defaultCountry = 0;
  std::int32_t country = 0;
  std::int32_t outputMode = 0;
  std::int32_t frequencyKHz = 0;
  std::int32_t bandwidth = 0;
  std::int32_t transmissionMode = 0;
  std::int32_t dvbtConstellation = 0;
  std::int32_t codeRate = 0;
  std::int32_t guardInterval = 0;
  std::int32_t levelAttenuation = 0;
  std::int32_t dvbcConstellation = 0;
  std::int32_t symbolRate = 0;
  std::int32_t networkVersion = 0;
  std::int32_t networkId = 0;
  std::int32_t originalNetworkId = 0;
  std::u16string networkName;
  std::int32_t transportStreamId = 0;
  std::int32_t opaque1 = 0;
  std::int32_t serviceId = 0;
  std::int32_t lcnKind = 0;
  std::int32_t lcn = 0;
  std::int32_t hdLcn = 0;
  std::u16string serviceName;
  std::int32_t pmtPid = 0;
  std::int32_t videoPid = 0;
  std::int32_t audioPid = 0;
  std::int32_t videoBitrateKbps = 0;
  std::int32_t audioBitrate = 0;
  std::int32_t audioInput = 0;
  std::int32_t videoInput = 0;
  std::int32_t opaque2 = 0;
  std::int32_t opaque3 = 0;
  std::int32_t opaque4 = 0;
  std::int32_t strictCbr = 0;
  std::int32_t ipProtocol = 0;
  std::u16string ipDestAddress;
  std::int32_t ipDestPort = 0;
  std::int32_t opaque5 = 0;
  std::int32_t opaque6 = 0;
  std::int32_t hdmiPcmVolume = 0;
  std::u16string logoName;
  std::int32_t macAddress[6] = {};
  std::int32_t dhcp = 0;
  std::u16string ipAddress;
  std::u16string ipMask;
  std::u16string ipGateway;
  std::int32_t hardwareType = 0;
  std::int32_t allowVbr = 0;
  std::int32_t h264Profile = 0;
  std::u16string eitName;
  std::u16string eitText;
  std::int32_t audioCodec = 0;
  std::int32_t videoCodec = 0;
  std::int32_t opaque7 = 0;

  bool operator==(const ConfigRecord&) const = default;
};

// The number of bytes the record takes in layout (may exceed kRecordBufferSize).
std::size_t EncodedRecordSize(const ConfigRecord& record, RecordLayout layout);

// Writes the record from offset 0 of buffer and returns its length. A record that would
// not fit in 512 bytes is refused: nothing is written and 0 is returned.
std::uint16_t EncodeConfigRecord(const ConfigRecord& record, RecordLayout layout,
                                 std::uint8_t (&buffer)[kRecordBufferSize]);

// Updates record in place from the first length bytes, never reading past them, then
// applies NormaliseAfterDecoding. Returns whether the record was complete: every fixed
// field inside the bytes, each QV740XR tail element wholly inside or absent, every text
// that starts inside ends with its zero inside, and length <= 512. Callers that must not
// show a partial record decode into a copy and keep it only when this returns true.
bool DecodeConfigRecord(const std::uint8_t* bytes, std::size_t length, RecordLayout layout,
                        ConfigRecord& record);

// levelAttenuation above 29 or negative -> 29; lcnKind above 2 -> 0.
void NormaliseAfterDecoding(ConfigRecord& record);

// The replacements before every encoding: frequency and video bit rate out of range, and
// on the QV740XR layout the rules of a LITE hardware type.
void PrepareForEncoding(ConfigRecord& record, RecordLayout layout);
