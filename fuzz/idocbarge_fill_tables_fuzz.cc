// IDoc files of any content read by idocbarge into its two tables, for release 3 and 4. For
// every input:
// - one row per line that is not blank (a leading byte order mark and a final Ctrl-Z set
//   aside), in file order: a line that begins with the release's control key into the control
//   table, any other into the data table;
// - every row exactly as wide as its table;
// - DOCNUM holds only digits or blanks: as far as the line reaches it, the running number of
//   the IDoc the line belongs to (the k-th control line's, for that line and the data lines
//   after it; blanks before the first control line), blanks beyond;
// - every other byte of a row is its line's byte, or a blank where the line ends or was cut
//   back to a character's first byte at the row's end; a release-4 control row begins
//   "EDI_DC40  ".
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "idoc_client_classic/sender.h"
#include "platform/classic_rfc/internal_table.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

// The lines that hold anything but blanks, tabs and carriage returns, each without its line end
// (a line feed, and a carriage return before it).
std::vector<std::string_view> RowLines(std::string_view text) {
  if (!text.empty() && text.back() == '\x1a') text.remove_suffix(1);
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.find_first_not_of(" \t\r") == std::string_view::npos) continue;
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
  }
  return lines;
}

// `row` against its line: DOCNUM at `docnum_pos` (`docnum`, or blanks when empty) and the rest as
// the header says. `head` is what the row must begin with.
void CheckRow(std::string_view row, std::size_t width, std::string_view line,
              std::size_t docnum_pos, std::string_view docnum, std::string_view head) {
  Check(row.size() == width);
  const std::size_t copied = std::min(line.size(), width);
  for (std::size_t i = 0; i < width; ++i) {
    const char c = row[i];
    if (i >= docnum_pos && i < docnum_pos + 16) {
      const char want = docnum.empty() || i >= copied ? ' ' : docnum[i - docnum_pos];
      Check(c == want && (c == ' ' || (c >= '0' && c <= '9')));
    } else if (i < head.size()) {
      Check(c == head[i]);
    } else if (i + 3 < copied) {
      Check(c == line[i]);
    } else {
      Check(c == ' ' || (i < copied && c == line[i]));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string_view> lines =
      RowLines(std::string_view(reinterpret_cast<const char*>(data), size));
  for (const idocbarge::SenderRelease* release : {&idocbarge::kRelease3, &idocbarge::kRelease4}) {
    std::FILE* in = ::fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
    if (in == nullptr) return 0;
    ITAB_H control = ItCreate("C", static_cast<unsigned>(release->control_width), 0, 0);
    ITAB_H rows = ItCreate("D", static_cast<unsigned>(release->data_width), 0, 0);
    Check(idocbarge::FillTables(in, *release, control, rows));
    std::fclose(in);
    Check(control->row_count + rows->row_count == lines.size());

    std::size_t next_control = 0;
    std::size_t next_data = 0;
    std::string docnum;  // empty before the first control line
    for (const std::string_view line : lines) {
      if (line.starts_with(release->control_key)) {
        Check(next_control < control->row_count);
        docnum = idocbarge::RunningDocnum(static_cast<int>(next_control + 1));
        CheckRow(control->Row(next_control++), release->control_width, line, 13, docnum,
                 release->is_release4 ? "EDI_DC40  " : "");
      } else {
        Check(next_data < rows->row_count);
        CheckRow(rows->Row(next_data++), release->data_width, line, release->data_docnum_pos,
                 docnum, "");
      }
    }
    ItDelete(control);
    ItDelete(rows);
  }
  return 0;
}
