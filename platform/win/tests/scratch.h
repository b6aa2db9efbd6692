// Helpers for tests that work on real files and start real programs: a scratch directory
// removed afterwards, whole-file reads and writes, and a way to wait for started children.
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

// Waits, without polling, until every process started while it was armed has ended: each
// child inherits the write end of a pipe, and the read end reaches end-of-file once the last
// holder has exited. Arm it before starting the children, wait after.
class ChildrenGone {
 public:
  ChildrenGone() {
    if (::pipe(fds_) == 0) ::fcntl(fds_[0], F_SETFD, FD_CLOEXEC);
  }
  ~ChildrenGone() {
    CloseWriteEnd();
    if (fds_[0] >= 0) ::close(fds_[0]);
  }
  ChildrenGone(const ChildrenGone&) = delete;
  ChildrenGone& operator=(const ChildrenGone&) = delete;

  // True once they are gone; false if one still runs after `timeout_ms`.
  bool Wait(int timeout_ms = 30000) {
    CloseWriteEnd();
    char buf[64];
    for (;;) {
      pollfd p{fds_[0], POLLIN, 0};
      if (::poll(&p, 1, timeout_ms) <= 0) return false;
      const ssize_t n = ::read(fds_[0], buf, sizeof buf);
      if (n == 0) return true;
      if (n < 0 && errno != EINTR) return false;
    }
  }

 private:
  void CloseWriteEnd() {
    if (fds_[1] >= 0) ::close(fds_[1]);
    fds_[1] = -1;
  }
  int fds_[2] = {-1, -1};
};

}  // namespace win_test
