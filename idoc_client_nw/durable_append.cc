/*
 * Opens a file for appending and passes each append to AppendLocked with a sync, asking for a
 * directory sync as well when Open created the file.
 */
#include "idoc_client_nw/durable_append.h"

#include <fcntl.h>

#include "platform/files/durable_append.h"
#include "platform/files/file_io.h"

bool DurableAppend::Open(const char* path) {
  return platform::OpenOrCreateFile(path, O_WRONLY | O_APPEND, 0666, &file_, &created_,
                                    platform::Accept::kAny)
      .ok();
}

bool DurableAppend::Append(std::string_view bytes) {
  // False without writing when Open never succeeded.
  return file_.is_open() &&
         platform::AppendLocked(file_, bytes, {.sync = true, .sync_directory = created_}).ok();
}

bool DurableAppend::Close() {
  return file_.Close() == 0;
}
