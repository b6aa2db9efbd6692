#include "platform/files/file_io.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/files/tests/faulty_file_system.h"
#include "platform/win/tests/fifo_guard.h"
#include "platform/win/tests/scratch.h"

namespace platform {
namespace {

using testing::FaultyFileSystem;
using win_test::ReadFile;

TEST(Status, NamesTheCallAndTheFileAndKeepsTheErrno) {
  const Status s = Status::IoError("fsync", "/data/idocharbor.tid", EIO);
  EXPECT_EQ(s.code(), StatusCode::kIoError);
  EXPECT_EQ(s.message(), "fsync /data/idocharbor.tid: Input/output error");
  EXPECT_EQ(s.error_number(), EIO);
  EXPECT_EQ(Status::IoError("poll", EINTR).message(), "poll: Interrupted system call");
  EXPECT_EQ(Status::InvalidArgument("x").error_number(), 0);
}

// Only a regular file opens unless any file is asked for, and nothing waits on a FIFO without
// a writer.
TEST(OpenFile, RefusesEverythingButARegularFileUnlessAskedTo) {
  win_test::ScratchDir dir;
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_TRUE(win_test::WriteFile(dir / "file", "x"));
  constexpr Accept kRegular = Accept::kRegularOnly;
  const struct {
    std::string path;
    Accept accept;
    int flags;
    int error;
  } kCases[] = {
      {dir / "file", kRegular, O_RDONLY, 0},         {fifo, kRegular, O_RDONLY, EINVAL},
      {"/dev/null", kRegular, O_RDONLY, EINVAL},     {dir.path(), kRegular, O_RDONLY, EISDIR},
      {dir / "missing", kRegular, O_RDONLY, ENOENT}, {"/dev/null", Accept::kAny, O_WRONLY, 0},
      {fifo, Accept::kAny, O_WRONLY, ENXIO}};  // no reader: refused, not waited for
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    Status s;
    File file;
    ASSERT_TRUE(win_test::ReturnsWithoutAWriter(
        fifo, [&] { s = OpenFile(c.path, c.flags, &file, c.accept); }));
    EXPECT_EQ(s.error_number(), c.error) << s.message();
    EXPECT_EQ(file.is_open(), c.error == 0);
    if (c.error != 0) {
      EXPECT_EQ(s.message().rfind("open " + c.path + ": ", 0), 0u) << s.message();
    }
  }
}

// Once open, a pipe waits as a pipe does: a write that finds it full waits for the reader
// instead of failing halfway with EAGAIN. A FIFO opened for reading and writing has no peer
// but us and so never waits: it reads as "nothing yet".
TEST(OpenFile, AnyFileWaitsAsItsKindDoesOnceOpen) {
  win_test::ScratchDir dir;
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const UniqueFd reader(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK));
  ASSERT_TRUE(reader.valid());
  const int capacity = ::fcntl(reader.get(), F_GETPIPE_SZ);
  ASSERT_GT(capacity, 0);
  const std::string bytes(3 * static_cast<std::size_t>(capacity), 'w');
  File writer;
  ASSERT_TRUE(OpenFile(fifo, O_WRONLY, &writer, Accept::kAny).ok());

  // Drains the pipe only once it is full, so that the write has met a full pipe; reads until
  // the writer has gone.
  std::string received;
  std::thread drain([&] {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (int queued = 0; queued < capacity && std::chrono::steady_clock::now() < until;) {
      if (::ioctl(reader.get(), FIONREAD, &queued) != 0) return;
      if (queued < capacity) ::poll(nullptr, 0, 1);
    }
    char buffer[4096];
    for (;;) {
      pollfd ready{reader.get(), POLLIN, 0};
      if (::poll(&ready, 1, 20000) <= 0) return;
      const ssize_t n = ::read(reader.get(), buffer, sizeof buffer);
      if (n <= 0) return;
      received.append(buffer, static_cast<std::size_t>(n));
    }
  });
  const Status s = WriteAll(writer, bytes);
  (void)writer.Close();
  drain.join();
  EXPECT_TRUE(s.ok()) << s.message();
  EXPECT_EQ(received.size(), bytes.size());

  File both_ends;
  ASSERT_TRUE(OpenFile(dir / "fifo", O_RDWR, &both_ends, Accept::kAny).ok());
  ASSERT_NE(::fcntl(both_ends.fd(), F_GETFL) & O_NONBLOCK, 0);  // else the read below would hang
  char byte = 0;
  std::size_t got = 0;
  EXPECT_EQ(ReadFull(both_ends, &byte, 1, &got).error_number(), EAGAIN);
}

// Input a user names: a file, or a FIFO whose writer may come a moment after us; a FIFO that
// no writer opens ends as an empty input within the bound instead of hanging.
TEST(OpenInputStream, ReadsFilesAndFifosAndNeverHangsOnAFifoWithoutAWriter) {
  win_test::ScratchDir dir;
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_TRUE(win_test::WriteFile(dir / "file", "from a file"));
  const auto read_all = [](std::FILE* stream) {
    std::string bytes;
    for (int c = std::fgetc(stream); c != EOF; c = std::fgetc(stream)) bytes += char(c);
    return bytes;
  };
  const struct {
    std::string path;
    int writer_after_ms;  // -1: no writer
    std::string bytes;
    int error;
  } kCases[] = {
      {dir / "file", -1, "from a file", 0},
      {fifo, 300, "written late", 0},
      {fifo, -1, "", 0},
      {dir / "missing", -1, "", ENOENT},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path + " writer after " + std::to_string(c.writer_after_ms) + " ms");
    std::thread writer;
    if (c.writer_after_ms >= 0) {
      writer = std::thread([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(c.writer_after_ms));
        // The reader is there already, so this opens at once; it is retried a bounded while
        // should it not be.
        int fd = -1;
        for (int i = 0; i < 200 && fd < 0; ++i) {
          fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
          if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (fd < 0) return;
        EXPECT_EQ(::write(fd, c.bytes.data(), c.bytes.size()), ssize_t(c.bytes.size()));
        ::close(fd);
      });
    }
    std::FILE* stream = nullptr;
    Status s;
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(
        win_test::ReturnsWithoutAWriter(fifo, [&] { s = OpenInputStream(c.path, &stream); }));
    EXPECT_LT(std::chrono::steady_clock::now() - started,
              std::chrono::milliseconds(kFifoWriterWaitMs + 3000));
    EXPECT_EQ(s.error_number(), c.error) << s.message();
    ASSERT_EQ(stream != nullptr, c.error == 0);
    if (stream != nullptr) {
      EXPECT_EQ(read_all(stream), c.bytes);
      std::fclose(stream);
    }
    if (writer.joinable()) writer.join();
  }
}

TEST(OpenOrCreateFile, TellsWhetherItCreatedTheFile) {
  win_test::ScratchDir dir;
  const std::string path = dir / "new.dat";
  for (const bool expected : {true, false}) {
    File file;
    bool created = !expected;
    ASSERT_TRUE(OpenOrCreateFile(path, O_WRONLY | O_APPEND, 0600, &file, &created).ok());
    EXPECT_EQ(created, expected);
  }
  File file;
  bool created = true;
  EXPECT_EQ(OpenOrCreateFile(dir.path(), O_RDONLY, 0600, &file, &created).error_number(), EISDIR);
  EXPECT_FALSE(created);
}

// Many pieces (more than one writev takes, empty ones among them), cut at a byte limit.
TEST(WritePieces, WritesEveryPieceInOrderUpToTheLimit) {
  win_test::ScratchDir dir;
  std::vector<std::string> parts;
  std::string all;
  for (int i = 0; i < 3000; ++i) {
    parts.push_back(i % 7 == 0 ? "" : std::to_string(i) + ",");
    all += parts.back();
  }
  std::vector<iovec> pieces;
  for (std::string& p : parts) pieces.push_back({p.data(), p.size()});
  for (const std::uint64_t limit : {std::uint64_t{UINT64_MAX}, std::uint64_t{5001}}) {
    SCOPED_TRACE(limit);
    File file;
    bool created = false;
    ASSERT_TRUE(OpenOrCreateFile(dir / "out", O_WRONLY | O_TRUNC, 0600, &file, &created).ok());
    ASSERT_TRUE(WritePieces(file, pieces, limit).ok());
    EXPECT_EQ(ReadFile(dir / "out"), all.substr(0, limit));
  }
}

// A write cut short and then refused, as by a full disk: the cause comes back with the file's
// name, and what was written stays written for the caller to cut back.
TEST(WritePieces, ReportsTheWriteThatFailedAfterAShortOne) {
  win_test::ScratchDir dir;
  FaultyFileSystem faulty;
  ScopedFileSystem scoped(&faulty);
  File file;
  bool created = false;
  ASSERT_TRUE(OpenOrCreateFile(dir / "out", O_WRONLY, 0600, &file, &created).ok());
  faulty.ShortWriteAfter(3, ENOSPC, "out");
  const Status s = WriteAll(file, "abcdef");
  EXPECT_EQ(s.error_number(), ENOSPC);
  EXPECT_EQ(s.message(), "write " + dir / "out" + ": No space left on device");
  EXPECT_EQ(ReadFile(dir / "out"), "abc");
  EXPECT_EQ(faulty.Calls(FaultyFileSystem::Call::kWrite), 2);
}

TEST(ReadToEnd, KeepsToItsBound) {
  win_test::ScratchDir dir;
  const std::string bytes(200000, 'q');
  ASSERT_TRUE(win_test::WriteFile(dir / "in", bytes));
  const struct {
    std::size_t bound;
    int error;
  } kCases[] = {{bytes.size(), 0}, {bytes.size() + 1, 0}, {bytes.size() - 1, EFBIG}, {0, EFBIG}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.bound);
    File file;
    ASSERT_TRUE(OpenFile(dir / "in", O_RDONLY, &file).ok());
    std::string read;
    EXPECT_EQ(ReadToEnd(file, c.bound, &read).error_number(), c.error);
    if (c.error == 0) {
      EXPECT_EQ(read, bytes);
    }
  }
}

TEST(CutBack, ShortensOnlyALongerFileAndSyncsIt) {
  win_test::ScratchDir dir;
  ASSERT_TRUE(win_test::WriteFile(dir / "f", "0123456789"));
  FaultyFileSystem faulty;
  ScopedFileSystem scoped(&faulty);
  File file;
  ASSERT_TRUE(OpenFile(dir / "f", O_WRONLY, &file).ok());
  ASSERT_TRUE(CutBack(file, 20).ok());
  ASSERT_TRUE(CutBack(file, 4).ok());
  EXPECT_EQ(ReadFile(dir / "f"), "0123");
  EXPECT_EQ(faulty.Calls(FaultyFileSystem::Call::kTruncate), 1);
  EXPECT_EQ(faulty.Calls(FaultyFileSystem::Call::kDataSync), 1);
}

TEST(DirectoryOf, BareNamesLiveInTheWorkingDirectory) {
  EXPECT_EQ(DirectoryOf("idocharbor.tid"), ".");
  EXPECT_EQ(DirectoryOf("/ALEOUTBOUND.DAT"), "/");
  EXPECT_EQ(DirectoryOf("in/out/x.dat"), "in/out");
}

}  // namespace
}  // namespace platform
