/*
 * Hex formatting and an MD5 digest computed through OpenSSL's EVP interface, used as an
 * independent reference in tests.
 */
#include "tests/support/md5_oracle.h"

#include <openssl/evp.h>

namespace testsupport {

std::string HexDigits(const std::uint8_t* bytes, std::size_t size, HexCase hexCase) {
  static constexpr char kUpper[] = "0123456789ABCDEF";
  static constexpr char kLower[] = "0123456789abcdef";
  const char* digits = hexCase == HexCase::Upper ? kUpper : kLower;
  std::string out;
  for (std::size_t i = 0; i < size; ++i) {
    // High nibble first, so 0xAB gives "AB" or "ab".
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 0x0F];
  }
  return out;
}

std::string Md5Hex(const std::vector<std::uint8_t>& bytes, HexCase hexCase) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // Any EVP failure or a digest length other than 16 yields an empty string rather than a partial
  // one.
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr) != 1 ||
      length != 16) {
    return {};
  }
  return HexDigits(digest, length, hexCase);
}

}  // namespace testsupport
