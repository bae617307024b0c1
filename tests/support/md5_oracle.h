// MD5 from OpenSSL, an implementation that shares nothing with the tool's own, as the
// oracle for digests and for the names of firmware packages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

enum class HexCase { Upper, Lower };

// Bytes as two hex digits each.
std::string HexDigits(const std::uint8_t* bytes, std::size_t size, HexCase hexCase = HexCase::Upper);

// The 32 hex digits of the MD5 digest of bytes; empty when the oracle itself failed.
std::string Md5Hex(const std::vector<std::uint8_t>& bytes, HexCase hexCase = HexCase::Upper);

}  // namespace testsupport
