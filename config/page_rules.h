// What the settings page accepts: the range and length checks it runs on every pull, in
// the order their messages take precedence, and the top of its level control. zentorctl
// warns with the same rules.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config/config_record.h"

struct PageRangeRule {
  const char* name;                   // the record's field name
  std::int32_t ConfigRecord::*field;
  std::int32_t low, high;
};

// Integer checks, run after a complete transfer.
inline constexpr PageRangeRule kPageRanges[] = {
    // name, field, lowest, highest
    {"frequencyKHz", &ConfigRecord::frequencyKHz, 47000, 862000},
    {"transportStreamId", &ConfigRecord::transportStreamId, 0, 65535},
    {"networkVersion", &ConfigRecord::networkVersion, 0, 31},
    {"originalNetworkId", &ConfigRecord::originalNetworkId, 0, 65535},
    {"networkId", &ConfigRecord::networkId, 0, 65535},
    {"serviceId", &ConfigRecord::serviceId, 0, 65535},
    {"lcn", &ConfigRecord::lcn, 0, 65535},
    {"pmtPid", &ConfigRecord::pmtPid, 32, 8190},
    {"videoPid", &ConfigRecord::videoPid, 0, 8190},
    {"videoBitrateKbps", &ConfigRecord::videoBitrateKbps, 500, 15000},
    {"audioPid", &ConfigRecord::audioPid, 32, 8190},
};

struct PageTextRule {
  const char* name;
  std::u16string ConfigRecord::*field;
  int limit;  // UTF-16 code units
};

// Length checks, run after the integer checks.
inline constexpr PageTextRule kPageTextLimits[] = {
    // name, field, most characters
    {"networkName", &ConfigRecord::networkName, 32},
    {"serviceName", &ConfigRecord::serviceName, 32},
    {"reference", &ConfigRecord::reference, 13},
    {"eitName", &ConfigRecord::eitName, 40},
    {"eitText", &ConfigRecord::eitText, 100},
};

// A rule the record breaks, with the page's own text for it (for example "Please enter an
// integer between 47000 and 862000."). Exactly one of range and text is set.
struct PageRuleBreach {
  const PageRangeRule* range = nullptr;
  const PageTextRule* text = nullptr;
  std::string message;
  const char* name() const { return range ? range->name : text->name; }
};
// Every rule the record breaks, in the order the page checks them (its first is the one the
// page warns about).
std::vector<PageRuleBreach> PageRuleBreaches(const ConfigRecord& record);

// The level control's top: model code 1 attenuates up to 15 dB, every other model up to
// kLevelAttenuationTop.
inline constexpr std::int32_t kLevelAttenuationTopModel1 = 15;
inline std::int32_t LevelAttenuationTop(std::uint8_t modelCode) {
  return modelCode == 1 ? kLevelAttenuationTopModel1 : kLevelAttenuationTop;
}
