#include "idoc_server/packet_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/win/clock.h"

IdocOpenTiming idoc_open_timing;

namespace {

int OpenForAppending(const char* path) {
  return ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
}

}  // namespace

PacketFile OpenPacketFile(const char* data_file) {
  platform::Clock& clock = platform::CurrentClock();
  PacketFile file;
  file.name = data_file;
  const std::int64_t first_attempt_ms = clock.NowMs();
  for (;;) {
    if (clock.NowMs() - first_attempt_ms > idoc_open_timing.budget_ms) {
      file.fd = OpenForAppending(kArchiveFileName);
      if (file.fd < 0) {
        file.error = errno;
        return file;
      }
      file.name = kArchiveFileName;
      file.is_archive = true;
      return file;
    }
    file.fd = OpenForAppending(data_file);
    if (file.fd >= 0) return file;
    file.error = errno;
    clock.SleepForMs(idoc_open_timing.pause_ms);
  }
}

int AppendPacket(int fd, std::string_view bytes) {
  if (bytes.empty()) return 0;
  ssize_t written;
  do {
    written = ::write(fd, bytes.data(), bytes.size());
  } while (written < 0 && errno == EINTR);
  int error = 0;
  if (written < 0) return errno;  // nothing reached the file
  if (static_cast<std::size_t>(written) != bytes.size()) error = EIO;
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (error == 0) return 0;

  // The descriptor appends, so our bytes end where its position now stands. Cut them off only
  // while they are still the file's end: what another process appended behind them stays.
  const off_t end = ::lseek(fd, 0, SEEK_CUR);
  struct stat st {};
  if (end >= written && ::fstat(fd, &st) == 0 && st.st_size == end) {
    (void)::ftruncate(fd, end - written);
  }
  return error;
}
