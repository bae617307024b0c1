// Texts inside the configuration record travel as one byte per character through a fixed
// 256-entry table; characters outside it become a full stop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Entry b is the character shown for device byte b.
extern const char16_t DeviceCharTable[256];

// Whether c reaches the device as itself (else it is sent as a full stop).
bool TravelsOnDevice(char16_t c);

// Appends text at buffer[position] and a zero byte; position advances by length + 1.
// The caller guarantees room for text.size() + 1 bytes.
void EncodeDeviceText(std::u16string_view text, std::uint8_t* buffer, std::uint16_t& position);

// Reads a zero-ended text at buffer[position] and advances past the zero. Never reads at
// or past end (the number of valid bytes in buffer): a text without its zero inside stops
// there, position is set to end and ok (if given) is cleared.
std::u16string DecodeDeviceText(const std::uint8_t* buffer, std::uint16_t& position,
                                std::size_t end, bool* ok = nullptr);
