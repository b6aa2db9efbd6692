// An exclusive lock file: the file exists exactly while one process holds it. Creation is
// exclusive (it fails when the file exists), and the holder also keeps an flock on it. Linux
// cannot delete a file when its last descriptor closes, so a holder that dies leaves the file
// behind; the next attempt sees that no process holds the flock any more and takes the file
// over instead of waiting for it for ever.
#pragma once

#include <string>
#include <string_view>

namespace platform {

class LockFile {
 public:
  enum class Attempt {
    kAcquired,  // this object holds the lock
    kBusy,      // a live process holds it
    kFailed,    // the file could be neither created nor taken over; see error()
  };

  // How the file is prepared before it gets its name: kAuto uses an anonymous file where the
  // system has them and a uniquely named one elsewhere; kNamed forces the second way (tests).
  enum class Preparation { kAuto, kNamed };

  explicit LockFile(Preparation preparation = Preparation::kAuto) : preparation_(preparation) {}
  ~LockFile() { Release(); }
  LockFile(const LockFile&) = delete;
  LockFile& operator=(const LockFile&) = delete;

  // One attempt; never waits. On kAcquired the file at `path` holds `record` (written best
  // effort: a record that cannot be written does not fail the lock). The caller decides how
  // often to try and how long to pause in between. Must not be held already.
  Attempt TryAcquire(const std::string& path, std::string_view record);

  // Removes the file, then closes it, so that no other process can find it still held. Does
  // nothing when not held.
  void Release();

  bool is_held() const { return fd_ >= 0; }
  int error() const { return error_; }  // errno of the last kFailed attempt

 private:
  Attempt CreateExclusively(const std::string& path, std::string_view record);
  Attempt TakeOverIfAbandoned(const std::string& path, std::string_view record, bool* vanished);

  Preparation preparation_;
  int fd_ = -1;
  int error_ = 0;
  std::string path_;
};

}  // namespace platform
