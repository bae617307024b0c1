// MD5 (RFC 1321) and the file fingerprint used to check firmware packages.
#pragma once

#include <cstdint>
#include <string>

struct Md5Context {
  std::uint32_t state[4];  // chaining words A, B, C, D
  std::uint32_t count[2];  // message length in bits, modulo 2^64, low word first
  std::uint8_t buffer[64]; // input not yet forming a whole block
};

void Md5Init(Md5Context* context);
void Md5Update(Md5Context* context, const std::uint8_t* bytes, std::uint32_t length);
void Md5Final(Md5Context* context, std::uint8_t digest[16]);

// The MD5 of a file's bytes as 32 upper-case hexadecimal digits; empty when the file
// cannot be opened or a read fails after opening.
std::string GetFileMd5Text(const std::string& path);
