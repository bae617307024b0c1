// Logo pictures: listing the logos folder, the local path of a logo name, and copying a
// picture into the device over the file channel (model code 0) or the store channel.
#include "config/logo.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <new>
#include <system_error>

#include "app/environment.h"
#include "i18n/ascii.h"
#include "i18n/utf.h"
#include "link/transfers.h"
#include "platform/file_path.h"

namespace fs = std::filesystem;

namespace {

constexpr std::u16string_view kDeviceLogoFile = u"/mnt/logo.dg1";

bool LessIgnoringCase(const std::string& a, const std::string& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const char x = AsciiLower(a[i]);
    const char y = AsciiLower(b[i]);
    if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;  // names differing only in case keep a fixed order
}

// A logo name is a plain file name inside the logos folder: nothing that could name a
// file elsewhere.
bool IsSafeLogoName(std::u16string_view name) {
  if (name.empty() || name == u"." || name == u"..") return false;
  return name.find_first_of(std::u16string_view(u"/\\\0", 3)) == std::u16string_view::npos;
}

// The whole content of a regular file (a link, folder or device is refused), or false.
bool ReadRegularFile(const std::string& path, std::vector<std::uint8_t>& bytes) {
  std::error_code ec;
  if (!fs::is_regular_file(fs::symlink_status(zentor::PathFromUtf8(path), ec))) return false;
  std::ifstream file(zentor::PathFromUtf8(path), std::ios::binary);
  if (!file) return false;
  file.seekg(0, std::ios::end);
  const std::streamoff end = file.tellg();
  if (end < 0) return false;
  file.seekg(0, std::ios::beg);
  try {
    bytes.resize(static_cast<std::size_t>(end));
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
  if (end == 0) return true;
  file.read(reinterpret_cast<char*>(bytes.data()), end);
  return file.gcount() == end;
}

}  // namespace

std::vector<std::string> ListLogoNames(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(zentor::PathFromUtf8(folder), ec);
  if (ec) return names;
  for (const fs::directory_entry& entry : it) {
    std::string name = zentor::PathToUtf8(entry.path().filename());
    if (EndsWithIgnoringCase(name, ".dg1")) names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end(), LessIgnoringCase);
  return names;
}

std::string DefaultLogosFolder() { return WorkingFolder + "/logos/"; }

std::string LogoPath(const std::u16string& logoName, const std::string& logosFolder) {
  if (!IsSafeLogoName(logoName)) return {};
  return logosFolder + Utf16ToUtf8(logoName);
}

bool InstallLogo(CXmit& link, const std::string& localPath) {
  if (localPath.empty()) return false;
  std::vector<std::uint8_t> content;
  if (!ReadRegularFile(localPath, content)) return false;
  if (DeviceIdentity.modelCode == 0) return WriteDeviceFile(link, kDeviceLogoFile, content);
  const StoreResult r = WriteStoreTarget(link, STORE_TARGET_LOGO, content);
  return r.begun && r.dataOk;
}
