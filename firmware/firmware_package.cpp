// Firmware packages: what a package's file name says, and finding the newest package for a
// model tag in the firmware folder.

#include "firmware/firmware.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "i18n/ascii.h"
#include "i18n/utf.h"
#include "link/md5.h"
#include "platform/files.h"
#include "progress/report.h"
#include "platform/file_path.h"

namespace {

constexpr std::size_t kDigestLength = 32;
constexpr std::size_t kExtensionLength = 4;  // ".bin"
constexpr int kUncheckedVersion = 99;        // accepted without comparing the digest

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Reads a decimal number the way strtol does, from at most the given characters: leading
// white space, an optional sign, then digits up to the first other character. No digits
// give 0.
std::int32_t ReadVersion(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  std::int32_t value = 0;
  bool anyDigit = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    anyDigit = true;
  }
  if (!anyDigit) return 0;
  return negative ? -value : value;
}

// The names of the regular files in folder whose names end in ".bin", sorted by name so that
// the first of several packages with the same version is the same on every run.
std::vector<std::string> ListPackageNames(const std::string& folder) {
  std::vector<std::string> names;
  for (std::string& name : zentor::ListFolder(folder, true)) {
    if (EndsWithIgnoringCase(name, ".bin")) names.push_back(std::move(name));
  }
  return names;
}

// Reads the whole file into package.bytes. False when it cannot be opened, held or read.
bool ReadPackageBytes(const std::string& path, std::int64_t maxBytes, FirmwarePackage& package) {
  zentor::FileRead read = zentor::ReadWholeFile(path, static_cast<std::size_t>(maxBytes));
  if (!read.ok()) return false;
  package.bytes = std::move(read.bytes);
  package.length = static_cast<std::int64_t>(package.bytes.size());
  SetProgress(package.length, 0);
  return true;
}

}  // namespace

PackageName ParsePackageName(const std::string& fileName, const std::string& fullPath) {
  PackageName result;
  const std::size_t underscore = fileName.find('_');
  if (underscore != std::string::npos) {
    result.hasTag = true;
    result.tag = fileName.substr(0, underscore);
    result.version = ReadVersion(std::string_view(fileName).substr(underscore + 1, 2));
  }
  // A path too short to hold a digest before its extension has none, so it never matches.
  if (fullPath.size() >= kDigestLength + kExtensionLength) {
    result.digest =
        fullPath.substr(fullPath.size() - kExtensionLength - kDigestLength, kDigestLength);
  }
  return result;
}

FirmwarePackage FindFirmwarePackage(const std::string& folder, const std::string& tag,
                                    std::int64_t maxBytes) {
  maxBytes = std::min(maxBytes, kMaxFirmwarePackageBytes);
  FirmwarePackage package;
  std::string bestDigest;
  for (const std::string& name : ListPackageNames(folder)) {
    const std::string path = folder + name;
    const PackageName parsed = ParsePackageName(name, path);
    if (!parsed.hasTag || parsed.tag != tag) continue;
    if (parsed.version > package.version) {
      package.version = parsed.version;
      package.path = path;
      bestDigest = parsed.digest;
    }
  }
  if (package.version < 1) {
    package.version = 0;
    return package;
  }

  // The size is known before a byte is read: a package the device cannot take is neither
  // digested nor held in memory, and the user learns which one was passed over and why.
  std::error_code sizeError;
  const std::uintmax_t size =
      std::filesystem::file_size(zentor::PathFromUtf8(package.path), sizeError);
  if (!sizeError && size > static_cast<std::uintmax_t>(maxBytes)) {
    Prompt().MessageBox(PathText(package.path) + u" was not installed: it holds " +
                        DecimalText(static_cast<long long>(size)) + u" bytes, more than the " +
                        DecimalText(maxBytes) + u" a firmware package may hold.");
    package.version = 0;
    package.tooLarge = true;
    return package;
  }

  // The file is digested before its bytes are taken in: a damaged package is never loaded.
  // Version 99 is taken unchecked, so it is not digested at all.
  if (package.version != kUncheckedVersion) {
    const std::string expected = AsciiUpper(bestDigest);
    const std::string actual = GetFileMd5Text(package.path);  // upper case already
    if (expected.empty() || expected != actual) {
      Prompt().MessageBox(TextFromUtf8("MD5 Error" + actual + expected));
      package.version = 0;
      package.digestMismatch = true;
      package.md5 = actual;
      package.nameMd5 = expected;
      return package;
    }
    package.md5 = actual;
  }

  if (!ReadPackageBytes(package.path, maxBytes, package)) package.version = 0;
  return package;
}
