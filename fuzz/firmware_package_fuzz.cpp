// Fuzzes firmware package names and their digest. A file with a fuzzed name (or a package
// name built around fuzzed parts, with or without the right digest) and fuzzed content is laid
// in an otherwise empty folder, and the package search must take it exactly when its name
// is a newer package of the tag whose digest is the content's MD5 (or version 99). The MD5
// itself, fed in fuzzed pieces, must agree with OpenSSL's.
#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "firmware/firmware.h"
#include "fuzz/fuzz_checks.h"
#include "fuzz/fuzz_input.h"
#include "i18n/ascii.h"
#include "link/md5.h"
#include "tests/support/temp_files.h"

using fuzzcheck::Require;

namespace {

std::string Hex(const std::uint8_t* digest, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string text;
  for (int i = 0; i < 16; ++i) {
    text.push_back(digits[digest[i] >> 4]);
    text.push_back(digits[digest[i] & 0x0F]);
  }
  return text;
}

// The MD5 of bytes through our implementation, fed in pieces of the given sizes.
std::string OurMd5(const std::vector<std::uint8_t>& bytes,
                   const std::vector<std::uint8_t>& pieces) {
  Md5Context context;
  Md5Init(&context);
  std::size_t at = 0;
  for (std::size_t i = 0; at < bytes.size(); ++i) {
    const std::size_t piece = pieces.empty() ? bytes.size() : 1 + pieces[i % pieces.size()] % 130;
    const std::size_t n = std::min(piece, bytes.size() - at);
    Md5Update(&context, bytes.data() + at, static_cast<std::uint32_t>(n));
    at += n;
  }
  std::uint8_t digest[16];
  Md5Final(&context, digest);
  return Hex(digest, true);
}

std::string OpensslMd5(const std::vector<std::uint8_t>& bytes) {
  std::uint8_t digest[16];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
  return Hex(digest, true);
}

std::string Lower(std::string text) {
  for (char& c : text) c = AsciiLower(c);
  return text;
}

// A name the file system takes as one file name.
std::string FileNameFrom(std::string name) {
  std::replace(name.begin(), name.end(), '/', '-');
  std::replace(name.begin(), name.end(), '\0', '-');
  if (name.size() > 200) name.resize(200);
  if (name.empty() || name == "." || name == "..") name = "x";
  return name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static testsupport::TempDir folder("zentor-fuzz-firmware");
  // mode, the MD5 piece sizes (as a text), the name or its middle part, the content.
  fuzzcheck::Input input(data, size);
  const std::uint8_t mode = input.Byte();
  const std::string pieceText = input.Text(7);
  const std::vector<std::uint8_t> pieces(pieceText.begin(), pieceText.end());
  const std::string namePart = input.Text(64);
  const std::vector<std::uint8_t> content = input.Rest();

  const std::string md5 = OpensslMd5(content);
  Require(OurMd5(content, pieces) == md5, "MD5 differs from OpenSSL's");

  // Mode bits 0-1: a raw fuzzed name, or TAG_<part>_<digest>.bin with the content's digest
  // (upper or lower case) or a fuzzed one.
  std::string name;
  switch (mode & 0x03) {
    case 0:
      name = namePart;
      break;
    case 1:
      name = std::string(MODEL_TAG_QV740XR) + "_" + namePart + "_" + md5 + ".bin";
      break;
    case 2:
      name = std::string(MODEL_TAG_QV740XR) + "_" + namePart + "_" + Lower(md5) + ".bin";
      break;
    default:
      name = std::string(MODEL_TAG_QV740XR) + "_" + namePart + ".bin";
      break;
  }
  name = FileNameFrom(name);
  const std::string dir = folder.path() + "/";
  const std::string path = dir + name;

  const PackageName parsed = ParsePackageName(name, path);
  const std::size_t underscore = name.find('_');
  Require(parsed.hasTag == (underscore != std::string::npos), "tag found without an underscore");
  Require(!parsed.hasTag || parsed.tag == name.substr(0, underscore), "tag is not the name's head");
  Require(parsed.version >= -9 && parsed.version <= 99, "version wider than two characters");
  Require(
      path.size() < 36 ? parsed.digest.empty() : parsed.digest == path.substr(path.size() - 36, 32),
      "digest is not the 32 characters before the extension");

  testsupport::WriteBytes(path, content);
  const FirmwarePackage found = FindFirmwarePackage(dir, MODEL_TAG_QV740XR);
  std::filesystem::remove(path);

  const bool candidate = parsed.hasTag && parsed.tag == MODEL_TAG_QV740XR && parsed.version >= 1 &&
                         EndsWithIgnoringCase(name, ".bin");
  const bool digestOk = parsed.version == 99 || AsciiUpper(parsed.digest) == md5;
  Require((found.version != 0) == (candidate && digestOk), "package taken or passed over wrongly");
  Require(found.digestMismatch == (candidate && !digestOk), "digest mismatch reported wrongly");
  if (found.version != 0) {
    Require(found.version == parsed.version && found.path == path, "another package than the file");
    Require(found.bytes == content && found.length == static_cast<std::int64_t>(content.size()),
            "package content differs from the file");
  }
  return 0;
}
