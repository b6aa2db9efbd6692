// Helpers for tests that work on real files and start real programs: a scratch directory
// removed afterwards, whole-file reads and writes, and a way to wait for what a started
// program writes.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace win_test {

class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "edi-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }  // empty if it could not be made
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline bool WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  return static_cast<bool>(out.flush());
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Copies `from` to `to` and keeps its permission bits, so a copied program stays executable.
inline bool CopyFile(const std::string& from, const std::string& to) {
  std::error_code error;
  return std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing,
                                    error);
}

// Waits until `path` exists, looking every 10 ms; false if it still does not after
// `timeout_ms`. For records that a started program renames into place once written whole.
inline bool WaitForFile(const std::string& path, int timeout_ms = 30000) {
  for (int waited_ms = 0;; waited_ms += 10) {
    if (::access(path.c_str(), F_OK) == 0) return true;
    if (waited_ms >= timeout_ms) return false;
    ::poll(nullptr, 0, 10);
  }
}

}  // namespace win_test
