// MD5 as published in RFC 1321, with the rounds written out so that the compiler keeps the
// four chaining words in registers, and the file fingerprint built on it.
#include "link/md5.h"
#include "platform/file_path.h"

#include <bit>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// The block length, and kBlock - 1 is the mask that turns a byte count into the offset inside the
// current block.
constexpr std::size_t kBlock = 64;
// Pieces in which a file is read: the memory used stays the same whatever the file's size.
constexpr std::size_t kFilePiece = 16384;

// Reads four bytes as a little-endian word on any host. memcpy avoids an unaligned load, and
// big-endian hosts swap the bytes, so 01 02 03 04 gives 0x04030201 either way.
inline std::uint32_t LoadLe32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) {
    v = (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
  }
  return v;
}

// The inverse of LoadLe32, written byte by byte so it needs no test of the host's order.
inline void StoreLe32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}

// The four auxiliary functions, in forms with short dependency chains: F and G select bits,
// and G's two halves never overlap, so they may be added instead of ORed.
#define MD5_F(x, y, z) ((((y) ^ (z)) & (x)) ^ (z))
#define MD5_G(x, y, z) (((x) & (z)) + ((y) & ~(z)))
#define MD5_H(x, y, z) ((x) ^ (y) ^ (z))
#define MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))
// One step: a gains f of the other three, a message word and a constant, is rotated left by s,
// then gains b. The callers rotate the roles of a, b, c and d from step to step.
#define MD5_STEP(f, a, b, c, d, m, t, s)              \
  do {                                                \
    (a) += f((b), (c), (d)) + (m) + (t);              \
    (a) = std::rotl((a), (s)) + (b);                  \
  } while (0)

// Compresses `blocks` consecutive 64-byte blocks into state.
void Transform(std::uint32_t state[4], const std::uint8_t* data, std::size_t blocks) {
  std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (; blocks > 0; --blocks, data += kBlock) {
    std::uint32_t x[16];
    for (int i = 0; i < 16; ++i) x[i] = LoadLe32(data + 4 * i);
    // The values before this block are added back after its 64 steps, so each block's result
    // builds on those before it.
    const std::uint32_t aa = a, bb = b, cc = c, dd = d;

    MD5_STEP(MD5_F, a, b, c, d, x[0], 0xd76aa478u, 7);
    MD5_STEP(MD5_F, d, a, b, c, x[1], 0xe8c7b756u, 12);
    MD5_STEP(MD5_F, c, d, a, b, x[2], 0x242070dbu, 17);
    MD5_STEP(MD5_F, b, c, d, a, x[3], 0xc1bdceeeu, 22);
    MD5_STEP(MD5_F, a, b, c, d, x[4], 0xf57c0fafu, 7);
    MD5_STEP(MD5_F, d, a, b, c, x[5], 0x4787c62au, 12);
    MD5_STEP(MD5_F, c, d, a, b, x[6], 0xa8304613u, 17);
    MD5_STEP(MD5_F, b, c, d, a, x[7], 0xfd469501u, 22);
    MD5_STEP(MD5_F, a, b, c, d, x[8], 0x698098d8u, 7);
    MD5_STEP(MD5_F, d, a, b, c, x[9], 0x8b44f7afu, 12);
    MD5_STEP(MD5_F, c, d, a, b, x[10], 0xffff5bb1u, 17);
    MD5_STEP(MD5_F, b, c, d, a, x[11], 0x895cd7beu, 22);
    MD5_STEP(MD5_F, a, b, c, d, x[12], 0x6b901122u, 7);
    MD5_STEP(MD5_F, d, a, b, c, x[13], 0xfd987193u, 12);
    MD5_STEP(MD5_F, c, d, a, b, x[14], 0xa679438eu, 17);
    MD5_STEP(MD5_F, b, c, d, a, x[15], 0x49b40821u, 22);

    // Second round: the word index advances by five modulo 16, starting at 1.
    MD5_STEP(MD5_G, a, b, c, d, x[1], 0xf61e2562u, 5);
    MD5_STEP(MD5_G, d, a, b, c, x[6], 0xc040b340u, 9);
    MD5_STEP(MD5_G, c, d, a, b, x[11], 0x265e5a51u, 14);
    MD5_STEP(MD5_G, b, c, d, a, x[0], 0xe9b6c7aau, 20);
    MD5_STEP(MD5_G, a, b, c, d, x[5], 0xd62f105du, 5);
    MD5_STEP(MD5_G, d, a, b, c, x[10], 0x02441453u, 9);
    MD5_STEP(MD5_G, c, d, a, b, x[15], 0xd8a1e681u, 14);
    MD5_STEP(MD5_G, b, c, d, a, x[4], 0xe7d3fbc8u, 20);
    MD5_STEP(MD5_G, a, b, c, d, x[9], 0x21e1cde6u, 5);
    MD5_STEP(MD5_G, d, a, b, c, x[14], 0xc33707d6u, 9);
    MD5_STEP(MD5_G, c, d, a, b, x[3], 0xf4d50d87u, 14);
    MD5_STEP(MD5_G, b, c, d, a, x[8], 0x455a14edu, 20);
    MD5_STEP(MD5_G, a, b, c, d, x[13], 0xa9e3e905u, 5);
    MD5_STEP(MD5_G, d, a, b, c, x[2], 0xfcefa3f8u, 9);
    MD5_STEP(MD5_G, c, d, a, b, x[7], 0x676f02d9u, 14);
    MD5_STEP(MD5_G, b, c, d, a, x[12], 0x8d2a4c8au, 20);

    // Third round: the index advances by three modulo 16, starting at 5.
    MD5_STEP(MD5_H, a, b, c, d, x[5], 0xfffa3942u, 4);
    MD5_STEP(MD5_H, d, a, b, c, x[8], 0x8771f681u, 11);
    MD5_STEP(MD5_H, c, d, a, b, x[11], 0x6d9d6122u, 16);
    MD5_STEP(MD5_H, b, c, d, a, x[14], 0xfde5380cu, 23);
    MD5_STEP(MD5_H, a, b, c, d, x[1], 0xa4beea44u, 4);
    MD5_STEP(MD5_H, d, a, b, c, x[4], 0x4bdecfa9u, 11);
    MD5_STEP(MD5_H, c, d, a, b, x[7], 0xf6bb4b60u, 16);
    MD5_STEP(MD5_H, b, c, d, a, x[10], 0xbebfbc70u, 23);
    MD5_STEP(MD5_H, a, b, c, d, x[13], 0x289b7ec6u, 4);
    MD5_STEP(MD5_H, d, a, b, c, x[0], 0xeaa127fau, 11);
    MD5_STEP(MD5_H, c, d, a, b, x[3], 0xd4ef3085u, 16);
    MD5_STEP(MD5_H, b, c, d, a, x[6], 0x04881d05u, 23);
    MD5_STEP(MD5_H, a, b, c, d, x[9], 0xd9d4d039u, 4);
    MD5_STEP(MD5_H, d, a, b, c, x[12], 0xe6db99e5u, 11);
    MD5_STEP(MD5_H, c, d, a, b, x[15], 0x1fa27cf8u, 16);
    MD5_STEP(MD5_H, b, c, d, a, x[2], 0xc4ac5665u, 23);

    // Fourth round: the index advances by seven modulo 16, starting at 0.
    MD5_STEP(MD5_I, a, b, c, d, x[0], 0xf4292244u, 6);
    MD5_STEP(MD5_I, d, a, b, c, x[7], 0x432aff97u, 10);
    MD5_STEP(MD5_I, c, d, a, b, x[14], 0xab9423a7u, 15);
    MD5_STEP(MD5_I, b, c, d, a, x[5], 0xfc93a039u, 21);
    MD5_STEP(MD5_I, a, b, c, d, x[12], 0x655b59c3u, 6);
    MD5_STEP(MD5_I, d, a, b, c, x[3], 0x8f0ccc92u, 10);
    MD5_STEP(MD5_I, c, d, a, b, x[10], 0xffeff47du, 15);
    MD5_STEP(MD5_I, b, c, d, a, x[1], 0x85845dd1u, 21);
    MD5_STEP(MD5_I, a, b, c, d, x[8], 0x6fa87e4fu, 6);
    MD5_STEP(MD5_I, d, a, b, c, x[15], 0xfe2ce6e0u, 10);
    MD5_STEP(MD5_I, c, d, a, b, x[6], 0xa3014314u, 15);
    MD5_STEP(MD5_I, b, c, d, a, x[13], 0x4e0811a1u, 21);
    MD5_STEP(MD5_I, a, b, c, d, x[4], 0xf7537e82u, 6);
    MD5_STEP(MD5_I, d, a, b, c, x[11], 0xbd3af235u, 10);
    MD5_STEP(MD5_I, c, d, a, b, x[2], 0x2ad7d2bbu, 15);
    MD5_STEP(MD5_I, b, c, d, a, x[9], 0xeb86d391u, 21);

    a += aa;
    b += bb;
    c += cc;
    d += dd;
  }
  state[0] = a;
  state[1] = b;
  state[2] = c;
  state[3] = d;
}

#undef MD5_STEP
#undef MD5_I
#undef MD5_H
#undef MD5_G
#undef MD5_F

}  // namespace

// Every digest starts here. Md5Final zeroes the context, so a context must be initialised again
// before it is reused.
void Md5Init(Md5Context* context) {
  context->state[0] = 0x67452301u;
  context->state[1] = 0xefcdab89u;
  context->state[2] = 0x98badcfeu;
  context->state[3] = 0x10325476u;
  context->count[0] = 0;
  context->count[1] = 0;
  std::memset(context->buffer, 0, sizeof context->buffer);
}

void Md5Update(Md5Context* context, const std::uint8_t* bytes, std::uint32_t length) {
  if (length == 0) return;
  // Bytes buffered by earlier calls: the bit count over 8, modulo 64. After 100 bytes, count[0] is
  // 800 and waiting is 36.
  std::size_t waiting = (context->count[0] >> 3) & (kBlock - 1);
  // count is a 64-bit bit count in two words. A wrap of count[0] carries one into count[1], and
  // length >> 29 adds the top three bits that the shift dropped.
  const std::uint32_t bitsLow = length << 3;
  context->count[0] += bitsLow;
  if (context->count[0] < bitsLow) ++context->count[1];
  context->count[1] += length >> 29;

  std::size_t rest = length;
  // A partial block is filled first. If the new bytes cannot fill it, they stay buffered and
  // nothing is compressed.
  if (waiting != 0) {
    const std::size_t room = kBlock - waiting;
    if (rest < room) {
      std::memcpy(context->buffer + waiting, bytes, rest);
      return;
    }
    std::memcpy(context->buffer + waiting, bytes, room);
    Transform(context->state, context->buffer, 1);
    bytes += room;
    rest -= room;
  }
  // Whole blocks are compressed straight from the caller's memory, with no copy through the
  // buffer.
  const std::size_t whole = rest / kBlock;
  if (whole > 0) {
    Transform(context->state, bytes, whole);
    bytes += whole * kBlock;
    rest -= whole * kBlock;
  }
  // The tail, shorter than a block, waits at the buffer's start for the next call or Md5Final.
  if (rest > 0) std::memcpy(context->buffer, bytes, rest);
}

void Md5Final(Md5Context* context, std::uint8_t digest[16]) {
  // The count is captured before padding, because the padding calls to Md5Update raise it.
  std::uint8_t bits[8];
  StoreLe32(bits, context->count[0]);
  StoreLe32(bits + 4, context->count[1]);
  // 0x80, then zeros up to 56 bytes modulo 64, then the bit count.
  const std::size_t waiting = (context->count[0] >> 3) & (kBlock - 1);
  // With 50 bytes waiting, 6 bytes of padding plus the 8 count bytes end the block. With 60
  // waiting the count no longer fits, so 60 bytes of padding fill the block and 56 bytes of the
  // next.
  const std::size_t padLen = waiting < 56 ? 56 - waiting : 120 - waiting;
  // Only the first byte is 0x80; the rest of the static array is zero.
  static const std::uint8_t kPadding[kBlock] = {0x80};
  Md5Update(context, kPadding, static_cast<std::uint32_t>(padLen));
  Md5Update(context, bits, sizeof bits);
  for (int i = 0; i < 4; ++i) StoreLe32(digest + 4 * i, context->state[i]);
  // The context holds nothing of the message any more.
  std::memset(context, 0, sizeof *context);
}

// Hashes the file in fixed pieces and returns 32 uppercase hexadecimal digits. The result is empty
// when the file cannot be opened or a read fails.
std::string GetFileMd5Text(const std::string& path) {
  std::FILE* file = zentor::OpenFile(path, "rb");
  if (file == nullptr) return {};
  // Closes the file on every return below, including the one after a read error.
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(file, &std::fclose);
  const auto piece = std::make_unique<std::uint8_t[]>(kFilePiece);
  Md5Context context;
  Md5Init(&context);
  for (;;) {
    const std::size_t got = std::fread(piece.get(), 1, kFilePiece, file);
    if (got > 0) Md5Update(&context, piece.get(), static_cast<std::uint32_t>(got));
    // A short read means end of file or an error; ferror tells the two apart.
    if (got < kFilePiece) break;
  }
  // A read error after opening yields no text: a digest of part of the file must not pass.
  if (std::ferror(file)) return {};
  std::uint8_t digest[16];
  Md5Final(&context, digest);
  static const char kHex[] = "0123456789ABCDEF";
  std::string text(32, '0');
  for (int i = 0; i < 16; ++i) {
    // High nibble first: the byte 0x3A gives "3A".
    text[2 * i] = kHex[digest[i] >> 4];
    text[2 * i + 1] = kHex[digest[i] & 0x0F];
  }
  return text;
}
