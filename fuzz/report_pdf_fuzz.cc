// Report text of any content (and a title: the input up to its first NUL byte, when it has one)
// rendered to PDF as taxtally prints it. For every input the rendering succeeds or names
// cairo's error, and a document it gives is a whole PDF whose sheets are the report's pages: a
// form feed starts a page, a page never starts empty, and a page of more lines than a sheet
// holds goes on over further sheets.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "platform/print/report_pdf.h"

using fuzz::Check;

namespace {

constexpr double kMarginPoints = 36;
constexpr double kLinePoints = 12;

// The height of the first sheet's media box, or -1.
double SheetHeight(std::string_view pdf) {
  constexpr std::string_view kKey = "/MediaBox [ 0 0 ";
  const std::size_t at = pdf.find(kKey);
  if (at == std::string_view::npos) return -1;
  const std::string numbers(pdf.substr(at + kKey.size(), 64));
  char* end = nullptr;
  (void)std::strtod(numbers.c_str(), &end);  // the width
  return std::strtod(end, nullptr);
}

// The page count of the document's page tree, or -1.
long SheetCount(std::string_view pdf) {
  const std::size_t tree = pdf.find("/Type /Pages");
  if (tree == std::string_view::npos) return -1;
  const std::size_t count = pdf.find("/Count ", tree);
  if (count == std::string_view::npos) return -1;
  return std::strtol(std::string(pdf.substr(count + 7, 24)).c_str(), nullptr, 10);
}

// The sheets that `text` takes with `lines_per_sheet`. Line structure rests on ASCII bytes
// alone, which read the same as UTF-8 and as Windows-1252.
long ExpectedSheets(std::string_view text, long lines_per_sheet) {
  long sheets = 0;
  long lines = 0;  // of the page under way
  bool line_open = false;
  const auto end_page = [&] {
    if (lines > 0) sheets += (lines + lines_per_sheet - 1) / lines_per_sheet;
    lines = 0;
  };
  for (const char c : text) {
    if (c == '\n') {
      ++lines;
      line_open = false;
    } else if (c == '\f') {
      if (line_open) ++lines;
      line_open = false;
      end_page();
    } else if (c != '\r') {
      line_open = true;
    }
  }
  if (line_open) ++lines;
  end_page();
  return sheets == 0 ? 1 : sheets;  // an empty report is one blank sheet
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = input.find('\0');
  const std::string_view title = nul == std::string_view::npos ? "report" : input.substr(0, nul);
  const std::string_view text = nul == std::string_view::npos ? input : input.substr(nul + 1);

  std::string pdf;
  std::string error;
  if (!print::RenderTextPdf(text, title, &pdf, &error)) {
    Check(!error.empty());
    return 0;
  }
  Check(pdf.starts_with("%PDF-") && pdf.ends_with("%%EOF\n"));
  const double height = SheetHeight(pdf);
  Check(height > 2 * kMarginPoints);
  const long lines_per_sheet = static_cast<long>((height - 2 * kMarginPoints) / kLinePoints);
  Check(lines_per_sheet > 0 && SheetCount(pdf) == ExpectedSheets(text, lines_per_sheet));
  return 0;
}
