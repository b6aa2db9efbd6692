// IDoc file text of any content read by the simulator into the tables of both IDoc modules, as
// `sapsim push --file` reads the file it pushes. For every input the text is refused or read
// into one row per line that is not empty, every cell UTF-8 and within its column; and the
// release-4 lines the simulator writes of those tables (as it stores them), each of its record's
// width, read back into tables that give the same lines again. Their order may change once: a
// DOCNUM that held a carriage return or a NUL byte is written with blanks there, and its data
// rows then go with the control row of that DOCNUM; after that the lines stay as they are.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "idoc_server/idoc_records.h"
#include "tools/sapsim/idoc_tables.h"
#include "tools/sapsim/repository.h"

using fuzz::Check;

namespace {

std::size_t NonEmptyLines(std::string_view text) {
  std::size_t lines = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines += line.empty() ? 0 : 1;
  }
  return lines;
}

// The release-4 lines of the module's two tables, joined.
std::string Emitted(const sapsim::FunctionDescription& desc,
                    const std::vector<rfc_wire::Table>& tables, std::size_t* lines) {
  std::string control_name;
  std::string data_name;
  Check(sapsim::IdocTableNames(desc.name, &control_name, &data_name));
  const rfc_wire::Table* control = nullptr;
  const rfc_wire::Table* data = nullptr;
  for (const rfc_wire::Table& t : tables) {
    if (t.name == control_name) control = &t;
    if (t.name == data_name) data = &t;
  }
  Check(control != nullptr && data != nullptr);
  std::string text;
  *lines = 0;
  (void)sapsim::EmitIdocLines(*control, data, [&](std::string_view line) {
    Check(line.size() == kEdiDc40Width + 2 || line.size() == kEdiDd40Width + 2);
    Check(line.ends_with("\r\n"));
    text.append(line);
    ++*lines;
  });
  return text;
}

// The CR LF lines of `text`, sorted.
std::vector<std::string_view> SortedLines(std::string_view text) {
  std::vector<std::string_view> lines;
  for (std::size_t begin = 0; begin < text.size();) {
    const std::size_t end = text.find("\r\n", begin);
    Check(end != std::string_view::npos);
    lines.push_back(text.substr(begin, end + 2 - begin));
    begin = end + 2;
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

std::size_t RowCount(const std::vector<rfc_wire::Table>& tables) {
  std::size_t rows = 0;
  for (const rfc_wire::Table& t : tables) rows += t.rows.size();
  return rows;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  static const sapsim::FunctionDescription* const kModules[] = {
      new sapsim::FunctionDescription(sapsim::IdocInboundAsynchronous()),
      new sapsim::FunctionDescription(sapsim::InboundIdocProcess())};
  for (const sapsim::FunctionDescription* desc : kModules) {
    std::vector<rfc_wire::Table> tables;
    if (!sapsim::ReadIdocText(text, *desc, &tables).ok()) continue;
    Check(RowCount(tables) == NonEmptyLines(text));
    for (const rfc_wire::Table& t : tables) Check(rfc_wire::CheckCells(t).ok());

    std::size_t lines = 0;
    const std::string stored = Emitted(*desc, tables, &lines);
    Check(lines == RowCount(tables));
    std::vector<rfc_wire::Table> again;
    Check(sapsim::ReadIdocText(stored, *desc, &again).ok());
    const std::string restored = Emitted(*desc, again, &lines);
    Check(SortedLines(restored) == SortedLines(stored));
    std::vector<rfc_wire::Table> third;
    Check(sapsim::ReadIdocText(restored, *desc, &third).ok());
    Check(Emitted(*desc, third, &lines) == restored);
  }
  return 0;
}
