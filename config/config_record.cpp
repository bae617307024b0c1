// The configuration record codec. Each layout is written down once, as a template over a
// field visitor; the writer, the reader and the size counter all walk that one description, so
// the encoder, the decoder and the size can never disagree about an offset.
#include "config/config_record.h"


#include <algorithm>
#include <string_view>

#include "i18n/ascii.h"
#include "i18n/device_text.h"

namespace {

// Valid ranges and the values put in place of an out-of-range frequency or video bit rate.
constexpr std::int32_t kMinFrequencyKHz = 47000;
constexpr std::int32_t kMaxFrequencyKHz = 862000;
constexpr std::int32_t kDefaultFrequencyKHz = 474000;
constexpr std::int32_t kMinVideoBitrateKbps = 500;
constexpr std::int32_t kMaxVideoBitrateKbps = 15000;
constexpr std::int32_t kDefaultVideoBitrateKbps = 6000;
constexpr std::int32_t kMaxLcnKind = 2;

constexpr std::int32_t kOutputIp = 0;
constexpr std::int32_t kOutputDvbt = 1;
constexpr std::int32_t kHardwareFull = 0;

// Fields in wire order. Tail elements of the QV740XR layout carry the value a decoder gives
// them when the record ends before them.
template <typename Io, typename Record>
void VisitQv740Layout(Io& io, Record& r) {
  io.Text(r.reference);
  io.U8(r.defaultCountry); io.U8(r.country); io.U8(r.outputMode); io.U32(r.frequencyKHz);
  io.U8(r.bandwidth); io.U8(r.transmissionMode); io.U8(r.dvbtConstellation); io.U8(r.codeRate);
  io.U8(r.guardInterval); io.U8(r.levelAttenuation); io.U8(r.dvbcConstellation);
  io.U16(r.symbolRate); io.U8(r.networkVersion); io.U16(r.networkId); io.U16(r.originalNetworkId);
  io.Text(r.networkName);
  io.U16(r.transportStreamId); io.U8(r.opaque1); io.U16(r.serviceId); io.U8(r.lcnKind);
  io.U16(r.lcn); io.U16(r.hdLcn);
  io.Text(r.serviceName);
  io.U16(r.pmtPid); io.U16(r.videoPid); io.U16(r.audioPid); io.U16(r.videoBitrateKbps);
  io.U8(r.audioBitrate); io.U8(r.audioInput); io.U8(r.videoInput); io.U8(r.opaque2);
  io.U8(r.opaque3); io.U8(r.opaque4); io.U8(r.strictCbr); io.U8(r.ipProtocol);
  io.Text(r.ipDestAddress);
  io.U16(r.ipDestPort); io.U8(r.opaque5); io.U8(r.opaque6); io.U8(r.hdmiPcmVolume);
  io.Text(r.logoName);
  for (auto& byte : r.macAddress) io.U8(byte);
  io.U8(r.dhcp);
  io.Text(r.ipAddress); io.Text(r.ipMask); io.Text(r.ipGateway);
  io.TailU8(r.hardwareType, 0); io.TailU8(r.allowVbr, 0); io.TailU8(r.h264Profile, 1);
  io.TailText(r.eitName); io.TailText(r.eitText);
  io.TailU8(r.audioCodec, 0); io.TailU8(r.videoCodec, 0); io.TailU8(r.opaque7, 1);
}

template <typename Io, typename Record>
void VisitQv360Layout(Io& io, Record& r) {
  io.Text(r.reference);
  io.U8(r.defaultCountry); io.U8(r.country); io.U32(r.frequencyKHz); io.U8(r.bandwidth);
  io.U8(r.transmissionMode); io.U8(r.dvbtConstellation); io.U8(r.codeRate);
  io.U8(r.guardInterval); io.U8(r.levelAttenuation); io.U8(r.networkVersion);
  io.U16(r.networkId); io.U16(r.originalNetworkId);
  io.Text(r.networkName);
  io.U16(r.transportStreamId); io.U16(r.serviceId); io.U8(r.lcnKind); io.U16(r.lcn);
  io.Text(r.serviceName);
  io.U16(r.pmtPid); io.U16(r.videoPid); io.U16(r.audioPid); io.U16(r.videoBitrateKbps);
  io.U8(r.audioBitrate); io.U8(r.audioCodec);
  io.Text(r.eitName); io.Text(r.eitText); io.Text(r.logoName);
}

template <typename Io, typename Record>
void VisitLayout(Io& io, Record& r, RecordLayout layout) {
  if (layout == RecordLayout::QV740XR) {
    VisitQv740Layout(io, r);
  } else {
    VisitQv360Layout(io, r);
  }
}

// Counts the bytes a record takes; texts take one byte per UTF-16 code unit plus their zero.
class SizeCounter {
 public:
  void U8(std::int32_t) { size_ += 1; }
  void U16(std::int32_t) { size_ += 2; }
  void U32(std::int32_t) { size_ += 4; }
  void Text(std::u16string_view text) { size_ += text.size() + 1; }
  void TailU8(std::int32_t value, std::int32_t) { U8(value); }
  void TailText(std::u16string_view text) { Text(text); }
  std::size_t size() const { return size_; }

 private:
  std::size_t size_ = 0;
};

// Writes little-endian numbers (their low bytes) and device texts. The caller has checked that
// the whole record fits the buffer.
class Writer {
 public:
  explicit Writer(std::uint8_t* buffer) : buffer_(buffer) {}
  void U8(std::int32_t value) { buffer_[position_++] = static_cast<std::uint8_t>(value); }
  void U16(std::int32_t value) { Bytes(value, 2); }
  void U32(std::int32_t value) { Bytes(value, 4); }
  void Text(std::u16string_view text) { EncodeDeviceText(text, buffer_, position_); }
  void TailU8(std::int32_t value, std::int32_t) { U8(value); }
  void TailText(std::u16string_view text) { Text(text); }
  std::uint16_t position() const { return position_; }

 private:
  void Bytes(std::int32_t value, int width) {
    auto bits = static_cast<std::uint32_t>(value);
    for (int i = 0; i < width; ++i, bits >>= 8) buffer_[position_++] = static_cast<std::uint8_t>(bits);
  }

  std::uint8_t* buffer_;
  std::uint16_t position_ = 0;
};

// Reads fields from the first end bytes and never beyond. A number is taken only when it lies
// wholly inside; a text once its first byte lies inside. Anything missing or cut short leaves
// its field as it was, clears complete and moves the position to the end, so later fields are
// missing too. Tail elements beyond the end take their absence values instead.
class Reader {
 public:
  Reader(const std::uint8_t* bytes, std::size_t end) : bytes_(bytes), end_(end) {}
  void U8(std::int32_t& field) { Number(field, 1); }
  void U16(std::int32_t& field) { Number(field, 2); }
  void U32(std::int32_t& field) { Number(field, 4); }
  void Text(std::u16string& field) {
    if (position_ >= end_) {
      complete_ = false;
      return;
    }
    field = DecodeDeviceText(bytes_, position_, end_, &complete_);
  }
  void TailU8(std::int32_t& field, std::int32_t absent) {
    if (position_ < end_) U8(field); else field = absent;
  }
  void TailText(std::u16string& field) {
    if (position_ < end_) Text(field); else field.clear();
  }
  bool complete() const { return complete_; }

 private:
  void Number(std::int32_t& field, std::size_t width) {
    if (end_ - position_ < width) {
      complete_ = false;
      position_ = static_cast<std::uint16_t>(end_);
      return;
    }
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < width; ++i) value |= std::uint32_t{bytes_[position_ + i]} << (8 * i);
    field = static_cast<std::int32_t>(value);
    position_ = static_cast<std::uint16_t>(position_ + width);
  }

  const std::uint8_t* bytes_;
  std::size_t end_;  // at most kRecordBufferSize, so the 16-bit position cannot wrap
  std::uint16_t position_ = 0;
  bool complete_ = true;
};

// Values of the fields a QV360XR device does not have: a DVB-T output with fixed stream,
// network and hardware settings. dvbcConstellation and symbolRate keep what they held.
void SetQv360FixedValues(ConfigRecord& r) {
  r.outputMode = kOutputDvbt;
  r.opaque1 = 1;
  r.hdLcn = 0;
  r.audioInput = 0;
  r.videoInput = 0;
  r.opaque2 = 0;
  r.opaque3 = 50;
  r.opaque4 = 0;
  r.strictCbr = 1;
  r.ipProtocol = 0;
  r.ipDestAddress = u"192.168.1.12";
  r.ipDestPort = 0;
  r.opaque5 = 0;
  r.opaque6 = 0;
  r.hdmiPcmVolume = 0;
  std::fill(std::begin(r.macAddress), std::end(r.macAddress), 0);
  r.dhcp = 1;
  r.ipAddress = u"192.168.1.10";
  r.ipMask = u"255.255.255.0";
  r.ipGateway = u"192.168.1.1";
  r.hardwareType = 1;  // LITE
  r.allowVbr = 0;
  r.h264Profile = 0;  // MAIN
  r.videoCodec = 0;
  r.opaque7 = 1;
}

bool OutsideRange(std::int32_t value, std::int32_t low, std::int32_t high) {
  return value < low || value > high;
}

}  // namespace

RecordLayout LayoutForModel(std::uint8_t modelCode) {
  return modelCode == 0 ? RecordLayout::QV740XR : RecordLayout::QV360XR;
}

const char* LayoutName(RecordLayout layout) {
  return layout == RecordLayout::QV740XR ? "QV740XR" : "QV360XR";
}

std::optional<RecordLayout> LayoutNamed(std::string_view model) {
  for (const RecordLayout layout : {RecordLayout::QV740XR, RecordLayout::QV360XR}) {
    if (model == LayoutName(layout)) return layout;
  }
  return std::nullopt;
}

std::string ConfigFileExtension(RecordLayout layout) {
  return layout == RecordLayout::QV740XR ? ".qvc" : ".itc";
}

std::optional<RecordLayout> LayoutFromExtension(std::string_view path) {
  for (const RecordLayout layout : {RecordLayout::QV740XR, RecordLayout::QV360XR}) {
    if (EndsWithIgnoringCase(path, ConfigFileExtension(layout))) return layout;
  }
  return std::nullopt;
}

std::size_t EncodedRecordSize(const ConfigRecord& record, RecordLayout layout) {
  SizeCounter counter;
  VisitLayout(counter, record, layout);
  return counter.size();
}

std::uint16_t EncodeConfigRecord(const ConfigRecord& record, RecordLayout layout,
                                 std::uint8_t (&buffer)[kRecordBufferSize]) {
  // The texts without a length limit of their own can make a record too long for the device's
  // buffer; such a record is refused whole rather than cut somewhere inside a field.
  if (EncodedRecordSize(record, layout) > kRecordBufferSize) return 0;
  Writer writer(buffer);
  VisitLayout(writer, record, layout);
  return writer.position();
}

bool DecodeConfigRecord(const std::uint8_t* bytes, std::size_t length, RecordLayout layout,
                        ConfigRecord& record) {
  // Nothing longer than the tool's record buffer is a record; read no more than that.
  const bool fitsBuffer = length <= kRecordBufferSize;
  Reader reader(bytes, std::min(length, kRecordBufferSize));
  VisitLayout(reader, record, layout);
  if (layout == RecordLayout::QV360XR) SetQv360FixedValues(record);
  NormaliseAfterDecoding(record);
  return fitsBuffer && reader.complete();
}

void NormaliseAfterDecoding(ConfigRecord& record) {
  if (OutsideRange(record.levelAttenuation, 0, kLevelAttenuationTop)) {
    record.levelAttenuation = kLevelAttenuationTop;
  }
  if (record.lcnKind > kMaxLcnKind) record.lcnKind = 0;
}

void PrepareForEncoding(ConfigRecord& record, RecordLayout layout) {
  if (OutsideRange(record.frequencyKHz, kMinFrequencyKHz, kMaxFrequencyKHz)) {
    record.frequencyKHz = kDefaultFrequencyKHz;
  }
  if (OutsideRange(record.videoBitrateKbps, kMinVideoBitrateKbps, kMaxVideoBitrateKbps)) {
    record.videoBitrateKbps = kDefaultVideoBitrateKbps;
  }
  // A LITE unit takes HDMI input only, cannot stream over IP and does not use DHCP.
  if (layout == RecordLayout::QV740XR && record.hardwareType != kHardwareFull) {
    record.audioInput = 0;
    record.videoInput = 0;
    record.dhcp = 0;
    if (record.outputMode == kOutputIp) record.outputMode = kOutputDvbt;
  }
}
