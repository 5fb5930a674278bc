/*
 * Writes the text to a neighbouring file and renames it over the target only once the write has
 * succeeded; a failure sets `error` and leaves the target as it was.
 */
#include "host/input/text_file.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace nd::input {

bool WriteTextFile(const std::string& path, const std::string& text, std::string& error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path target(path);
  if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
  if (ec) {
    error = "cannot make the folder " + target.parent_path().string() + ": " + ec.message();
    return false;
  }
  fs::path temporary = target;
  // Appended to the whole name, settings.ini becoming settings.ini.new, so both lie in one folder
  // and the rename need not cross file systems.
  temporary += ".new";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    out.flush();
    if (!out) {
      error = std::string("cannot write there: ") + std::strerror(errno);
      out.close();
      fs::remove(temporary, ec);
      return false;
    }
  }
  fs::rename(temporary, target, ec);
  if (ec) {
    error = "cannot write there: " + ec.message();
    fs::remove(temporary, ec);
    return false;
  }
  return true;
}

}  // namespace nd::input
