// The files a run of taxtally makes for itself in the working directory, and what becomes of
// them when the run is interrupted: the segment file (named, because the readers open it by
// name) is removed by the interrupt handler; the TRADACOMS work file has no name at all, so
// nothing of it can be left behind and no file of the user's can be mistaken for it.
//
// One thread makes and removes the files; the handler may run at any moment in between.
#pragma once

#include <signal.h>

#include <string>
#include <string_view>

#include "platform/files/file_system.h"
#include "platform/win/temp_file.h"

namespace taxtally {

// SIGINT, SIGTERM, SIGHUP and SIGQUIT remove every file a RunTempFile holds and then end the
// process as the signal would (so its parent sees it die by that signal); one that is ignored
// when this is called stays ignored. SIGPIPE and SIGXFSZ
// are ignored: a write to a pipe without a reader or past the file-size limit then fails with an
// error the caller reports, instead of killing the process in the middle of a write. For the
// program's main; tests of the program's parts leave the dispositions alone.
void InstallInterruptHandlers();

// Holds back the interrupting signals for its lifetime, so that a step that must not be cut in
// two (making a file and registering it, unregistering it and removing it, appending one report)
// finishes first; a signal that came meanwhile is acted on when the hold ends. Holds nest.
class InterruptHold {
 public:
  InterruptHold();
  ~InterruptHold();
  InterruptHold(const InterruptHold&) = delete;
  InterruptHold& operator=(const InterruptHold&) = delete;

 private:
  sigset_t previous_;
};

// A temporary file of win::TempFile (mkstemp in `directory`, mode 0600), which the interrupt
// handler removes as well while this object holds it. Move-free; one at a time per slot, a few
// slots in all.
class RunTempFile {
 public:
  RunTempFile() = default;
  RunTempFile(const RunTempFile&) = delete;
  RunTempFile& operator=(const RunTempFile&) = delete;
  ~RunTempFile() { Remove(); }

  // Creates "<directory>/<prefix>XXXXXX". False with *error set to an errno value when it cannot
  // be made (EMFILE when every slot of the interrupt handler is taken).
  bool Create(std::string_view directory, std::string_view prefix, int* error);
  // Closes and removes the file now.
  void Remove();

  const std::string& path() const { return file_.path(); }
  int fd() const { return file_.fd(); }

 private:
  win::TempFile file_;
  int slot_ = -1;
};

// Opens a new file in `directory` for reading and writing that has no name: no other file can be
// reached through it, no link is followed, only its owner could ever have opened it, and it
// vanishes with its descriptor, however the process ends.
platform::Status CreateUnnamedFile(const std::string& directory, platform::File* file);

}  // namespace taxtally
