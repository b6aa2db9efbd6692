// Test support: captures what this process writes to standard output and standard error
// (stdio and direct writes alike) while the object lives, so a test can compare both texts
// byte for byte.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace idocharbor {

namespace harbor_test {

class ConsoleCapture {
 public:
  ConsoleCapture() : out_(stdout, STDOUT_FILENO), err_(stderr, STDERR_FILENO) {}
  ConsoleCapture(const ConsoleCapture&) = delete;
  ConsoleCapture& operator=(const ConsoleCapture&) = delete;

  // End the capture of one stream (once) and return everything written to it meanwhile.
  std::string Out() { return out_.Stop(); }
  std::string Err() { return err_.Stop(); }

 private:
  class Stream {
   public:
    Stream(std::FILE* stream, int fd) : stream_(stream), fd_(fd) {
      std::fflush(stream_);
      file_ = std::tmpfile();
      saved_ = ::dup(fd_);
      if (file_ == nullptr || saved_ < 0 || ::dup2(::fileno(file_), fd_) < 0) std::abort();
    }
    ~Stream() { Stop(); }
    std::string Stop() {
      if (saved_ < 0) return text_;
      std::fflush(stream_);
      ::dup2(saved_, fd_);
      ::close(saved_);
      saved_ = -1;
      std::rewind(file_);
      char buf[4096];
      std::size_t n;
      while ((n = std::fread(buf, 1, sizeof buf, file_)) > 0) text_.append(buf, n);
      std::fclose(file_);
      return text_;
    }

   private:
    std::FILE* stream_;
    int fd_;
    std::FILE* file_ = nullptr;
    int saved_ = -1;
    std::string text_;
  };

  Stream out_;
  Stream err_;
};

}  // namespace harbor_test

}  // namespace idocharbor
