#include "vat_report/taxtally_view.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/files/file_io.h"
#include "platform/files/file_system.h"
#include "vat_report/run_files.h"
#include "vat_report/segment_file.h"

namespace taxtally {

std::string g_szCommandLine;
std::string g_szOption;
std::string g_szFirstPath;
std::string g_szSecondPath;

namespace {

// The document's title: the input's file name without its directory.
std::string DocumentTitle(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The reports were appended without syncing each one; one sync of the file, and of its
// directory in case the run created it, makes them all durable.
void SyncReportFile(const std::string& path, std::FILE* diagnostics) {
  for (const std::string& name : {path, platform::DirectoryOf(path)}) {
    platform::File file;
    if (!platform::OpenFile(name, O_RDONLY, &file, platform::Accept::kAny).ok()) {
      continue;  // nothing was appended to a file that cannot be opened
    }
    const platform::Status s = platform::Files().Sync(file);
    // EINVAL: a device or pipe, which has nothing to sync.
    if (!s.ok() && s.error_number() != EINVAL) {
      std::fprintf(diagnostics, "taxtally: cannot save %s: %s\n", name.c_str(),
                   std::strerror(s.error_number()));
    }
  }
}

}  // namespace

void CTAXTALLYView::OnInitialUpdate() {
  bool print_mode = false;
  std::string input_path;
  if (g_szOption == "/p" || g_szOption == "/P") {
    print_mode = true;
    input_path = g_szFirstPath;
  } else if (g_szOption == "/f" || g_szOption == "/F") {
    input_path = g_szSecondPath;
  } else {
    return;
  }

  std::string report;
  RunTempFile segment_file;
  int error = 0;
  if (!segment_file.Create(".", "VAT", &error)) {
    std::fprintf(env_.diagnostics,
                 "taxtally: cannot create the segment file in the working directory: %s\n",
                 std::strerror(error));
    return;
  }
  if (SplitSegmentsToLines(input_path, segment_file.fd(), false) == 0) {
    std::fprintf(env_.diagnostics, "taxtally: cannot copy %s into the segment file: %s\n",
                 input_path.c_str(), std::strerror(errno));
    return;
  }

  const std::string title = DocumentTitle(input_path);
  bool report_file_written = false;
  std::int64_t offset = 0;
  std::string letter;
  std::int64_t piece_end = 0;
  int interchange = 0;  // 1-based number of the start found last, for messages
  while (FindNextInterchange(segment_file.path(), &letter, &offset, &piece_end) != 0) {
    ++interchange;
    const std::int64_t start = offset;
    std::unique_ptr<CVatDocPrint> reader = env_.create_reader(letter[0]);
    const int result = reader ? reader->ProcessFile(segment_file.path(), &report, &offset) : 0;
    if (reader && !reader->failure().empty()) {
      // A reader that did not get past the start read nothing of the interchange.
      std::fprintf(env_.diagnostics,
                   offset > start ? "taxtally: the report of interchange %d of %s is incomplete: "
                                    "%s\n"
                                  : "taxtally: interchange %d of %s is skipped: %s\n",
                   interchange, input_path.c_str(), reader->failure().c_str());
    }
    if (result != 0) {
      if (print_mode) {
        if (!report.empty()) env_.printer->PrintReport(report, title);
      } else {
        (void)reader->WriteReport(g_szFirstPath, report);
        if (!reader->failure().empty()) {
          std::fprintf(env_.diagnostics,
                       "taxtally: the report of interchange %d of %s is lost: %s\n", interchange,
                       input_path.c_str(), reader->failure().c_str());
        }
        report_file_written = true;
      }
    }
    // Without this the search would find the same start again and never end.
    if (offset <= start) offset = piece_end;
    report.clear();
  }

  if (report_file_written) SyncReportFile(g_szFirstPath, env_.diagnostics);
}

}  // namespace taxtally
