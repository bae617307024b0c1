// Throughput of our MD5 against OpenSSL's on the same data, fed in the 16384-byte pieces
// in which firmware files are fingerprinted. Run both in one process so that they share
// the machine's state; compare their bytes_per_second.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdint>
#include <random>
#include <vector>

#include "link/md5.h"

namespace {

constexpr std::size_t kPiece = 16384;
constexpr std::size_t kMessage = 64 * kPiece;  // 1 MiB, about a firmware image

const std::vector<std::uint8_t>& Message() {
  static const std::vector<std::uint8_t> data = [] {
    std::vector<std::uint8_t> d(kMessage);
    std::mt19937 rng(1);
    for (auto& b : d) b = static_cast<std::uint8_t>(rng());
    return d;
  }();
  return data;
}

void BM_Md5Ours(benchmark::State& state) {
  const auto& data = Message();
  std::uint8_t digest[16];
  for (auto _ : state) {
    Md5Context ctx;
    Md5Init(&ctx);
    for (std::size_t at = 0; at < data.size(); at += kPiece) {
      Md5Update(&ctx, data.data() + at, kPiece);
    }
    Md5Final(&ctx, digest);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

void BM_Md5OpenSsl(benchmark::State& state) {
  const auto& data = Message();
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  const EVP_MD* md = EVP_md5();
  for (auto _ : state) {
    EVP_DigestInit_ex(ctx, md, nullptr);
    for (std::size_t at = 0; at < data.size(); at += kPiece) {
      EVP_DigestUpdate(ctx, data.data() + at, kPiece);
    }
    EVP_DigestFinal_ex(ctx, digest, &len);
    benchmark::DoNotOptimize(digest);
  }
  EVP_MD_CTX_free(ctx);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

BENCHMARK(BM_Md5Ours);
BENCHMARK(BM_Md5OpenSsl);

}  // namespace

BENCHMARK_MAIN();
