/*
 * Gives fuzz targets a per-process scratch directory, made lazily on the first ScratchDirectory
 * call and removed either at normal exit or when a Check fails; the other helpers build paths in
 * it, empty it and list it. InScratchDirectory and KeepArtifactsInStartDirectory share the start
 * directory recorded by whichever runs first, so the restored working directory and the artifact
 * prefix agree. CapturedOutput points stdio's stdout and stderr at one memory stream.
 * ArgumentVector splits input at NUL bytes into writable argv copies. SecretOnlyBytes and
 * HoldsNoneOf test outputs for high bytes.
 */
#include "fuzz/fuzz_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace fuzz {

namespace {

// A plain array, so that the exit handler never meets a destroyed string.
char g_scratch[256];
// Allocated once and never deleted, so the reference ScratchDirectory returns stays usable while
// exit handlers run.
std::string* g_scratch_path = nullptr;
// Set from getcwd by whichever of InScratchDirectory or KeepArtifactsInStartDirectory runs first;
// later callers reuse it.
char* g_start_directory = nullptr;

void RemoveScratch() {
  // Clearing the first byte after removal makes a second call, such as the atexit handler after a
  // failed Check, do nothing.
  if (g_scratch[0] == '\0') return;
  std::error_code ignored;
  std::filesystem::remove_all(g_scratch, ignored);
  g_scratch[0] = '\0';
}

std::string ScratchParent() {
  struct stat st {};
  // /dev/shm is chosen only when it exists as a directory and is writable; otherwise TMPDIR when
  // set and non-empty, else /tmp.
  if (::stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) && ::access("/dev/shm", W_OK) == 0) {
    return "/dev/shm";
  }
  const char* tmp = std::getenv("TMPDIR");
  return tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp";
}

}  // namespace

void Check(bool ok) {
  if (ok) return;
  RemoveScratch();
  std::abort();
}

const std::string& ScratchDirectory() {
  if (g_scratch_path == nullptr) {
    const std::string pattern = ScratchParent() + "/edi-fuzz-XXXXXX";
    // The pattern and its NUL must fit g_scratch, because mkdtemp rewrites the six X characters in
    // place and g_scratch then holds the real name.
    if (pattern.size() >= sizeof g_scratch) std::abort();
    std::memcpy(g_scratch, pattern.c_str(), pattern.size() + 1);
    if (::mkdtemp(g_scratch) == nullptr) std::abort();
    std::atexit(RemoveScratch);
    g_scratch_path = new std::string(g_scratch);
  }
  return *g_scratch_path;
}

std::string ScratchPath(std::string_view name) {
  return ScratchDirectory() + "/" + std::string(name);
}

void EmptyScratchDirectory() {
  std::error_code error;
  // If the directory cannot be opened, the iterator starts at its end and nothing is removed;
  // failures on single entries are ignored.
  for (const auto& entry : std::filesystem::directory_iterator(ScratchDirectory(), error)) {
    std::error_code ignored;
    std::filesystem::remove_all(entry.path(), ignored);
  }
}

std::vector<std::string> ScratchNames() {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(ScratchDirectory(), error)) {
    names.push_back(entry.path().filename().string());
  }
  // directory_iterator gives no fixed order, so sorting makes two listings comparable.
  std::sort(names.begin(), names.end());
  return names;
}

InScratchDirectory::InScratchDirectory() {
  if (g_start_directory == nullptr) g_start_directory = ::getcwd(nullptr, 0);
  Check(g_start_directory != nullptr && ::chdir(ScratchDirectory().c_str()) == 0);
}

InScratchDirectory::~InScratchDirectory() {
  Check(::chdir(g_start_directory) == 0);
}

void KeepArtifactsInStartDirectory(int* argc, char*** argv) {
  if (g_start_directory == nullptr) g_start_directory = ::getcwd(nullptr, 0);
  Check(g_start_directory != nullptr);
  // Static, so the pointers passed back through argv stay valid after this returns.
  static std::vector<char*> args(*argv, *argv + *argc);
  static std::string prefix = std::string("-artifact_prefix=") + g_start_directory + "/";
  const bool given = std::any_of(args.begin(), args.end(), [](const char* arg) {
    return std::string_view(arg).starts_with("-artifact_prefix=");
  });
  // The prefix goes right after the program name, so {"fuzzer","corpus"} becomes
  // {"fuzzer","-artifact_prefix=/start/","corpus"}. The count in argc leaves out the trailing
  // nullptr.
  if (!given) args.insert(args.begin() + 1, prefix.data());
  args.push_back(nullptr);
  *argc = static_cast<int>(args.size()) - 1;
  *argv = args.data();
}

// glibc's stdout and stderr are plain variables that may be assigned; both go to one stream.
CapturedOutput::CapturedOutput() : saved_out_(stdout), saved_err_(stderr) {
  // open_memstream allocates bytes_ itself. The destructor restores both streams before it closes
  // caught_.
  caught_ = ::open_memstream(&bytes_, &size_);
  Check(caught_ != nullptr);
  stdout = caught_;
  stderr = caught_;
}

CapturedOutput::~CapturedOutput() {
  stdout = saved_out_;
  stderr = saved_err_;
  std::fclose(caught_);
  std::free(bytes_);
}

std::string CapturedOutput::Text() {
  // open_memstream updates bytes_ and size_ only on a flush or close.
  std::fflush(caught_);
  return std::string(bytes_, size_);
}

ArgumentVector::ArgumentVector(std::string_view program, const std::uint8_t* data, std::size_t size,
                               bool no_slashes) {
  given_.emplace_back(program);
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  // Because given_ already holds the program name, at most kMaxArguments pieces are taken. A final
  // NUL adds no empty argument: "a\0b\0" gives the program, "a" and "b", while "a\0\0b" gives "a",
  // "" and "b".
  while (!rest.empty() && given_.size() <= kMaxArguments) {
    const std::size_t end = rest.find('\0');
    given_.emplace_back(rest.substr(0, end));
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  }
  for (std::string& arg : given_) {
    if (no_slashes) std::replace(arg.begin(), arg.end(), '/', '_');
    buffers_.emplace_back(arg.begin(), arg.end());
    buffers_.back().push_back('\0');
  }
  for (std::vector<char>& buffer : buffers_) pointers_.push_back(buffer.data());
  pointers_.push_back(nullptr);
}

std::string SecretOnlyBytes(const std::vector<std::string_view>& secret,
                            const std::vector<std::string_view>& shown) {
  bool in_secret[256] = {};
  for (std::string_view text : secret) {
    for (const char c : text) in_secret[static_cast<unsigned char>(c)] = true;
  }
  for (std::string_view text : shown) {
    for (const char c : text) in_secret[static_cast<unsigned char>(c)] = false;
  }
  std::string bytes;
  // Only bytes 0x80 to 0xFF are kept, in ascending order. A byte that appears in any shown text is
  // dropped even when a secret also holds it.
  for (int b = 0x80; b < 0x100; ++b) {
    if (in_secret[b]) bytes.push_back(static_cast<char>(b));
  }
  return bytes;
}

bool HoldsNoneOf(std::string_view output, std::string_view bytes) {
  // An empty set of bytes always counts as absent.
  return bytes.empty() || output.find_first_of(bytes) == std::string_view::npos;
}

}  // namespace fuzz
