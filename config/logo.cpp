// Logo pictures: listing the logos folder, the local path of a logo name, and copying a
// picture into the device over the file channel (model code 0) or the store channel.
#include "config/logo.h"

#include <algorithm>

#include "i18n/ascii.h"
#include "i18n/utf.h"
#include "link/transfers.h"
#include "platform/files.h"

namespace {

constexpr std::u16string_view kDeviceLogoFile = u"/mnt/logo.dg1";
// A logo picture is a few KiB; anything this large is not one.
constexpr std::size_t kMaxLogoBytes = 16u << 20;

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

}  // namespace

std::vector<std::string> ListLogoNames(const std::string& folder) {
  std::vector<std::string> names;
  for (std::string& name : zentor::ListFolder(folder, false)) {
    if (EndsWithIgnoringCase(name, ".dg1")) names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end(), LessIgnoringCase);
  return names;
}

std::string LogoPath(const std::u16string& logoName, const std::string& logosFolder) {
  if (!IsSafeLogoName(logoName)) return {};
  return logosFolder + Utf16ToUtf8(logoName);
}

LogoInstall InstallLogo(DeviceSession& session, const std::string& localPath) {
  if (localPath.empty()) return LogoInstall::NoFile;
  // Only a regular file: a link, folder or device named like a logo is not read.
  const zentor::FileRead read =
      zentor::ReadWholeFile(localPath, kMaxLogoBytes, zentor::FileKind::Regular);
  if (!read.ok()) return LogoInstall::NoFile;
  const std::vector<std::uint8_t>& content = read.bytes;
  CXmit& link = session.Link();
  bool taken = false;
  if (session.Identity().modelCode == 0) {
    taken = WriteDeviceFile(link, kDeviceLogoFile, content);
  } else {
    const StoreResult r = WriteStoreTarget(link, STORE_TARGET_LOGO, content);
    taken = r.begun && r.dataOk && r.finished;
  }
  return taken ? LogoInstall::Installed : LogoInstall::Failed;
}
