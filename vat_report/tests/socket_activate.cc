// socket_activate SOCKET PIDFILE PROGRAM [ARG...]
// Binds and listens on the Unix socket SOCKET, then starts PROGRAM in the background with the
// socket as its descriptor 3 (LISTEN_FDS=1, LISTEN_PID set), the way a service manager hands a
// socket to a daemon. Writes the program's process ID to PIDFILE and returns at once. Clients
// may connect as soon as this returns: the kernel queues them until the program accepts, so a
// test needs no wait for the server to come up.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: socket_activate SOCKET PIDFILE PROGRAM [ARG...]\n");
    return 2;
  }
  const std::string socket_path = argv[1];
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (socket_path.size() >= sizeof address.sun_path) {
    std::fprintf(stderr, "socket_activate: socket path too long: %s\n", argv[1]);
    return 2;
  }
  std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ::unlink(argv[1]);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 64) != 0) {
    std::fprintf(stderr, "socket_activate: %s: %s\n", argv[1], std::strerror(errno));
    return 1;
  }
  const pid_t pid = ::fork();
  if (pid < 0) {
    std::perror("socket_activate: fork");
    return 1;
  }
  if (pid == 0) {
    if (fd != 3) {
      ::dup2(fd, 3);
      ::close(fd);
    } else {
      ::fcntl(3, F_SETFD, 0);
    }
    ::setenv("LISTEN_FDS", "1", 1);
    ::setenv("LISTEN_PID", std::to_string(::getpid()).c_str(), 1);
    ::unsetenv("LISTEN_FDNAMES");
    ::execv(argv[3], argv + 3);
    std::fprintf(stderr, "socket_activate: %s: %s\n", argv[3], std::strerror(errno));
    ::_exit(127);
  }
  std::FILE* pid_file = std::fopen(argv[2], "w");
  if (pid_file == nullptr || std::fprintf(pid_file, "%d\n", static_cast<int>(pid)) < 0 ||
      std::fclose(pid_file) != 0) {
    std::fprintf(stderr, "socket_activate: %s: %s\n", argv[2], std::strerror(errno));
    return 1;
  }
  return 0;
}
