// MD5 against the published test suite and an independent implementation (OpenSSL, as an
// oracle only), and the file fingerprint.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "link/md5.h"
#include "tests/support/md5_oracle.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Digests are compared as hexadecimal text, which the fixed expectations below give in upper case.
std::string Hex(const std::uint8_t* digest) { return testsupport::HexDigits(digest, 16); }

// Our digest, fed in pieces of `piece` bytes (0: in one call).
std::string Ours(const Bytes& data, std::size_t piece = 0) {
  Md5Context ctx;
  Md5Init(&ctx);
  // Piece 0 becomes size + 1, so the loop makes a single update with all the data, or none for
  // empty data.
  if (piece == 0) piece = data.size() + 1;
  for (std::size_t at = 0; at < data.size(); at += piece) {
    const std::size_t n = std::min(piece, data.size() - at);
    Md5Update(&ctx, data.data() + at, static_cast<std::uint32_t>(n));
  }
  // A zero-length update after the data must leave the digest unchanged.
  Md5Update(&ctx, data.data(), 0);
  std::uint8_t digest[16];
  Md5Final(&ctx, digest);
  return Hex(digest);
}

std::string Oracle(const Bytes& data) {
  const std::string digest = testsupport::Md5Hex(data);
  // A result of any length other than 32 hex digits means the oracle itself failed, which is
  // reported apart from a mismatch.
  EXPECT_EQ(digest.size(), 32u) << "the oracle failed";
  return digest;
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST(Md5, Rfc1321Suite) {
  // Known messages with their digests, each fed in a single update.
  const std::vector<std::pair<std::string, std::string>> suite = {
      {"", "D41D8CD98F00B204E9800998ECF8427E"},
      {"a", "0CC175B9C0F1B6A831C399E269772661"},
      {"abc", "900150983CD24FB0D6963F7D28E17F72"},
      {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
      {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "D174AB98D277D9F5A5611C2C9F419D9F"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57EDF4A22BE3C955AC49DA2E2107B67A"},
  };
  for (const auto& [message, digest] : suite) EXPECT_EQ(Ours(Text(message)), digest) << message;
}

TEST(Md5, MatchesOracleForAnyLengthAndPieces) {
  std::mt19937 rng(20240611);
  // 55 bytes still leave room for the 0x80 byte and the 8-byte length in one 64-byte block, while
  // 56 pushes them into a second block. Pieces of 63, 64 and 65 end just before, at and just after
  // a block edge.
  const std::size_t lengths[] = {0,   1,   55,  56,  57,   63,   64,    65,    119,   120,
                                 127, 128, 129, 191, 1000, 4095, 16384, 16385, 100003};
  const std::size_t pieces[] = {0, 1, 7, 63, 64, 65, 128, 4096};
  for (std::size_t length : lengths) {
    Bytes data(length);
    // The fixed seed makes every run hash the same bytes, so a failure repeats.
    for (auto& b : data) b = static_cast<std::uint8_t>(rng());
    const std::string expected = Oracle(data);
    for (std::size_t piece : pieces) {
      EXPECT_EQ(Ours(data, piece), expected) << "length " << length << " piece " << piece;
    }
  }
}

TEST(Md5, BitCountCarriesIntoHighWord) {
  Md5Context ctx;
  Md5Init(&ctx);
  ctx.count[0] = 0xFFFFFFF8u;  // one byte short of 2^32 bits, buffer position 63
  const std::uint8_t byte = 0;
  // Eight more bits wrap the low word to 0 and must carry 1 into the high word.
  Md5Update(&ctx, &byte, 1);
  EXPECT_EQ(ctx.count[0], 0u);
  EXPECT_EQ(ctx.count[1], 1u);
}

class FileMd5Test : public ::testing::Test {
 protected:
  void SetUp() override {
    // One directory per process and test, so concurrent runs and different tests never share
    // files; TearDown removes it.
    dir_ = std::filesystem::temp_directory_path() /
           ("zentor_md5_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Writes the bytes unchanged in binary mode. The stream closes when Write returns, so the file
  // is complete before its path is used.
  std::string Write(const std::string& name, const Bytes& content) {
    const std::string path = (dir_ / name).string();
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(content.data()),
              static_cast<std::streamsize>(content.size()));
    return path;
  }

  std::filesystem::path dir_;
};

TEST_F(FileMd5Test, DigestOfWholeFileInUpperCase) {
  std::mt19937 rng(7);
  // Sizes around the padding boundary and around the 16384-byte reading pieces.
  for (std::size_t size : {0, 55, 56, 64, 16384, 40000}) {
    Bytes content(size);
    for (auto& b : content) b = static_cast<std::uint8_t>(rng());
    const std::string path = Write("f" + std::to_string(size) + ".bin", content);
    EXPECT_EQ(GetFileMd5Text(path), Oracle(content)) << "size " << size;
  }
  // An empty file yields the digest of empty input, not the empty text that signals a failure.
  EXPECT_EQ(GetFileMd5Text(Write("empty.bin", {})), "D41D8CD98F00B204E9800998ECF8427E");
}

TEST_F(FileMd5Test, NoTextWhenFileCannotBeRead) {
  EXPECT_EQ(GetFileMd5Text((dir_ / "missing.bin").string()), "");
  // A directory opens but every read fails.
  EXPECT_EQ(GetFileMd5Text(dir_.string()), "");
}

}  // namespace
