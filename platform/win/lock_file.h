// An exclusive lock file: the file exists exactly while one process holds it. Creation is
// exclusive (it fails when the file exists), and the holder also keeps an flock on it. Linux
// cannot delete a file when its last descriptor closes, so a holder that dies leaves the file
// behind; the next attempt sees that no process holds the flock any more and takes the file
// over instead of waiting for it for ever.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/files/file_system.h"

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

  // What a take-over found: the dead holder's bytes, at most kMaxTakeoverBytes of them.
  struct Takeover {
    bool happened = false;
    std::string content;
  };
  static constexpr std::size_t kMaxTakeoverBytes = 64 * 1024;

  explicit LockFile(Preparation preparation = Preparation::kAuto) : preparation_(preparation) {}
  ~LockFile() { Release(); }
  LockFile(const LockFile&) = delete;
  LockFile& operator=(const LockFile&) = delete;

  // One attempt; never waits. On kAcquired the file at `path` holds `record` (written best
  // effort: a record that cannot be written does not fail the lock). The caller decides how
  // often to try and how long to pause in between. Must not be held already.
  //
  // With `takeover` given, a take-over of a dead holder's file leaves that file's bytes as they
  // are and hands them to the caller (takeover->happened), so that a crash of this process
  // before it has acted on them leaves them for the next taker as well. Such a caller acts on
  // them and then either releases the lock or abandons it.
  Attempt TryAcquire(const std::string& path, std::string_view record,
                     Takeover* takeover = nullptr);

  // Writes `bytes` at `offset` of the held file; false when not held or not written in full.
  // For a record that the holder extends while it holds the lock.
  bool WriteAt(std::uint64_t offset, std::string_view bytes);

  // Removes the file, then closes it, so that no other process can find it still held. Does
  // nothing when not held.
  void Release();

  // Closes the file and leaves it where it is, as a holder that dies would: the next attempt
  // takes it over with its bytes. Does nothing when not held.
  void Abandon();

  bool is_held() const { return file_.is_open(); }
  int error() const { return error_; }  // errno of the last kFailed attempt

 private:
  Attempt CreateExclusively(const std::string& path, std::string_view record);
  Attempt TakeOverIfAbandoned(const std::string& path, std::string_view record, Takeover* takeover,
                              bool* vanished);

  Preparation preparation_;
  File file_;  // open while held
  int error_ = 0;
};

}  // namespace platform
