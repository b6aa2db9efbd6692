// What the fuzz targets share: a check that ends the run, a scratch directory of the target's
// own, the standard streams caught while the code under test prints, and inputs cut into
// argument vectors. Whole files are read and written with the tests' ReadFile and WriteFile
// (platform/win/tests/scratch.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

// Ends the run when `ok` is false: the scratch directory goes, then abort(), and libFuzzer keeps
// the input that did it.
void Check(bool ok);

// The target's scratch directory, made on first use: under /dev/shm when there is one (a sync
// there costs nothing), else under TMPDIR or /tmp. It goes, with everything in it, at exit.
const std::string& ScratchDirectory();
// `name` inside the scratch directory.
std::string ScratchPath(std::string_view name);
// Removes everything inside the scratch directory; the directory itself stays.
void EmptyScratchDirectory();
// The names in the scratch directory, sorted.
std::vector<std::string> ScratchNames();

// Makes the scratch directory the working directory while it lives, for code that works on bare
// names; the working directory from before comes back.
class InScratchDirectory {
 public:
  InScratchDirectory();
  ~InScratchDirectory();
  InScratchDirectory(const InScratchDirectory&) = delete;
  InScratchDirectory& operator=(const InScratchDirectory&) = delete;
};

// For LLVMFuzzerInitialize of a target that changes the working directory: crash inputs go to
// the directory libFuzzer started in, unless -artifact_prefix says otherwise.
void KeepArtifactsInStartDirectory(int* argc, char*** argv);

// While it lives, what the code under test prints through stdio's stdout and stderr is caught
// instead of shown. The sanitizers and libFuzzer write to descriptor 2 and stay visible.
class CapturedOutput {
 public:
  CapturedOutput();
  ~CapturedOutput();
  CapturedOutput(const CapturedOutput&) = delete;
  CapturedOutput& operator=(const CapturedOutput&) = delete;
  // Everything printed to either stream so far.
  std::string Text();

 private:
  std::FILE* saved_out_;
  std::FILE* saved_err_;
  std::FILE* caught_ = nullptr;
  char* bytes_ = nullptr;
  std::size_t size_ = 0;
};

// The input cut at its NUL bytes into at most kMaxArguments arguments, behind a program name, in
// writable copies that a parser may overwrite (as a password wipe does).
class ArgumentVector {
 public:
  static constexpr std::size_t kMaxArguments = 48;
  // `no_slashes`: every "/" becomes "_", so that a path in the arguments names an entry of the
  // working directory and nothing elsewhere.
  ArgumentVector(std::string_view program, const std::uint8_t* data, std::size_t size,
                 bool no_slashes);

  int argc() const { return static_cast<int>(given_.size()); }
  char** argv() { return pointers_.data(); }
  // Argument `i` as it was given, and its bytes now (as many as were given).
  const std::string& given(int i) const { return given_[static_cast<std::size_t>(i)]; }
  std::string_view now(int i) const {
    return {buffers_[static_cast<std::size_t>(i)].data(), given(i).size()};
  }
  const std::vector<std::string>& all_given() const { return given_; }

 private:
  std::vector<std::string> given_;
  std::vector<std::vector<char>> buffers_;
  std::vector<char*> pointers_;
};

// Bytes of 0x80 and above that stand in the `secret` texts and in none of the `shown` texts. The
// programs' own texts are ASCII, so such a byte can reach an output only from a secret.
std::string SecretOnlyBytes(const std::vector<std::string_view>& secret,
                            const std::vector<std::string_view>& shown);
// True when `output` holds none of `bytes`.
bool HoldsNoneOf(std::string_view output, std::string_view bytes);

}  // namespace fuzz
