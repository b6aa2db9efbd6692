// Temporary files as the programs use them: made by mkstemp in a directory they name, mode 0600,
// held open by descriptor and removed when the holder goes away, on every path out.
#pragma once

#include <string>
#include <string_view>

#include "platform/files/unique_fd.h"

namespace win {

// One temporary file. Move-only; one thread at a time.
class TempFile {
 public:
  // Creates "<directory>/<prefix>XXXXXX" exclusively. On failure returns false, sets *error to
  // the errno of the failed call and leaves *file empty.
  static bool Create(std::string_view directory, std::string_view prefix, TempFile* file,
                     int* error);

  TempFile() = default;
  TempFile(TempFile&& other) noexcept;
  TempFile& operator=(TempFile&& other) noexcept;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile();  // closes and removes the file

  bool is_open() const { return fd_.valid(); }
  const std::string& path() const { return path_; }
  int fd() const { return fd_.get(); }  // owned by this object; read and write position shared

  // Closes and removes the file now; returns false when the removal failed (errno kept).
  bool Remove();

 private:
  std::string path_;
  platform::UniqueFd fd_;
};

}  // namespace win
