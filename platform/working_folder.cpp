/*
 * Reads the current directory as UTF-8 text. When the system gives none or fails, it returns false
 * with why set.
 */
#include "platform/working_folder.h"

#include <filesystem>
#include <system_error>

#include "platform/file_path.h"

namespace zentor {

bool CurrentWorkingFolder(std::string& folder, std::string& why) {
  std::error_code error;
  const std::filesystem::path current = std::filesystem::current_path(error);
  if (error || current.empty()) {
    why = error ? error.message() : "no current directory";
    folder.clear();
    return false;
  }
  folder = PathToUtf8(current);
  why.clear();
  return true;
}

}  // namespace zentor
