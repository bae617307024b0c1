// MD5 against an independent implementation (OpenSSL, as an oracle only) over lengths around
// the padding boundary, fed in pieces of every awkward size. Not built where OpenSSL is missing.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "link/md5.h"
#include "tests/support/md5_oracle.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

std::string Hex(const std::uint8_t* digest) { return testsupport::HexDigits(digest, 16); }

// Our digest, fed in pieces of `piece` bytes (0: in one call).
std::string Ours(const Bytes& data, std::size_t piece = 0) {
  Md5Context ctx;
  Md5Init(&ctx);
  if (piece == 0) piece = data.size() + 1;
  for (std::size_t at = 0; at < data.size(); at += piece) {
    const std::size_t n = std::min(piece, data.size() - at);
    Md5Update(&ctx, data.data() + at, static_cast<std::uint32_t>(n));
  }
  std::uint8_t digest[16];
  Md5Final(&ctx, digest);
  return Hex(digest);
}

std::string Oracle(const Bytes& data) {
  const std::string digest = testsupport::Md5Hex(data);
  EXPECT_EQ(digest.size(), 32u) << "the oracle failed";
  return digest;
}

TEST(Md5, MatchesOracleForAnyLengthAndPieces) {
  std::mt19937 rng(20240611);
  const std::size_t lengths[] = {0,   1,   55,  56,  57,   63,   64,    65,    119,   120,
                                 127, 128, 129, 191, 1000, 4095, 16384, 16385, 100003};
  const std::size_t pieces[] = {0, 1, 7, 63, 64, 65, 128, 4096};
  for (std::size_t length : lengths) {
    Bytes data(length);
    for (auto& b : data) b = static_cast<std::uint8_t>(rng());
    const std::string expected = Oracle(data);
    for (std::size_t piece : pieces) {
      EXPECT_EQ(Ours(data, piece), expected) << "length " << length << " piece " << piece;
    }
  }
}

}  // namespace
