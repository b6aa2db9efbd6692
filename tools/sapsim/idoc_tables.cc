/*
 * Converts between IDoc text and a function description's control and data tables. ReadIdocText
 * copies the description's tables and splits the text into lines. It sorts each line into a
 * control or data record by its leading key and width, and cuts its fixed-width fields into the
 * columns whose names match a field definition. ReadIdocFile adds opening and reading a file, with
 * the path prefixed to parse errors. EmitIdocLines goes the other way: it writes each control row,
 * then the data rows sharing its DOCNUM, and finally the data rows no control row claimed.
 */
#include "tools/sapsim/idoc_tables.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <unordered_map>

#include "idoc_server/idoc_records.h"
#include "platform/files/file_io.h"
#include "platform/rfc_wire/socket_io.h"

namespace sapsim {

namespace {

// Where each column of a table finds its field in a record: byte offset and width, or none.
struct Placement {
  // Index into the table's columns.
  std::size_t column;
  // Bytes from the start of the record: the summed widths of all earlier fields, matched or not.
  std::size_t offset;
  std::size_t width;
};

// Field definitions end at one with an empty name. Offsets grow over every field, so an unmatched
// field still shifts later ones. With widths 10, 3 and 5 and only the third matching a column,
// that column reads from offset 13.
std::vector<Placement> PlaceColumns(const rfc_wire::Table& table, const IdocFieldDef* fields) {
  std::vector<Placement> out;
  std::size_t offset = 0;
  for (const IdocFieldDef* f = fields; f->name[0] != '\0'; ++f) {
    const int column = table.ColumnIndex(f->name);
    if (column >= 0) {
      out.push_back(
          {static_cast<std::size_t>(column), offset, static_cast<std::size_t>(f->length)});
    }
    offset += static_cast<std::size_t>(f->length);
  }
  return out;
}

rfc_wire::Status LineError(std::size_t line, const std::string& what) {
  return rfc_wire::Status::InvalidArgument("line " + std::to_string(line) + ": " + what);
}

// A record shorter than its full width is accepted. A field starting past its end is skipped and
// keeps the cell AppendEmptyRow gave it, and a field the end cuts short keeps what is there.
rfc_wire::Status AddRow(std::string_view record, std::size_t line_number, std::size_t width,
                        const std::vector<Placement>& placements, rfc_wire::Table* table) {
  if (record.size() > width) {
    return LineError(line_number,
                     "longer than the " + std::to_string(width) + " bytes of its record");
  }
  const std::size_t row = table->AppendEmptyRow();
  for (const Placement& p : placements) {
    if (p.offset >= record.size()) continue;
    std::string_view value = record.substr(p.offset, p.width);
    const rfc_wire::Column& column = table->columns[p.column];
    // Column widths count UTF-16 units, not bytes.
    const auto units = rfc_wire::Utf16Length(value);
    if (!units) return LineError(line_number, "field " + column.name + " is not valid UTF-8");
    if (*units > column.width) {
      // Only trailing blanks may give way to a narrower column; each blank is one character.
      const std::size_t last = value.find_last_not_of(' ');
      const std::size_t keep = last == std::string_view::npos ? 0 : last + 1;
      // "ab  " in a column of 2: units 4, keep 2, and 4 - 2 = 2 fits, so "ab" is stored. "abc "
      // gives keep 3 and 4 - 1 = 3, which is an error.
      if (*units - (value.size() - keep) > column.width) {
        return LineError(line_number, "field " + column.name + " does not fit the column of " +
                                          std::to_string(column.width) + " characters");
      }
      value = value.substr(0, keep);
    }
    table->SetCell(row, p.column, value);
  }
  return rfc_wire::Status::Ok();
}

}  // namespace

// *tables is replaced only after every line was read; on any error it is left as it was.
rfc_wire::Status ReadIdocText(std::string_view text, const FunctionDescription& desc,
                              std::vector<rfc_wire::Table>* tables) {
  std::string control_name, data_name;
  if (!IdocTableNames(desc.name, &control_name, &data_name)) {
    return rfc_wire::Status::InvalidArgument(desc.name + " takes no IDocs");
  }
  // Rows go into a copy of the description's tables; if a name appears twice, the later table is
  // the one used.
  std::vector<rfc_wire::Table> out = desc.tables;
  rfc_wire::Table* control = nullptr;
  rfc_wire::Table* data = nullptr;
  for (auto& t : out) {
    if (t.name == control_name) control = &t;
    if (t.name == data_name) data = &t;
  }
  if (control == nullptr || data == nullptr) {
    return rfc_wire::Status::InvalidArgument(desc.name + " lacks its IDoc tables");
  }
  const std::vector<Placement> control_places = PlaceColumns(*control, EdiDc40Fields);
  const std::vector<Placement> data_places = PlaceColumns(*data, EdiDd40Fields);
  std::size_t line_number = 0;
  bool seen_control = false;
  while (!text.empty()) {
    // Blank lines are counted too, so error line numbers match the text.
    ++line_number;
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A last line without a newline is taken whole.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // Accepts CRLF endings as well as LF.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    rfc_wire::Status s;
    // A control line is told by its width as well as its start: a line of a release-4 control
    // record's width is one even when its TABNAM says "EDI_DC    ", as in rows that a client
    // filled from a release-2 or release-3 file, which the simulator stores as release-4 lines.
    const bool is_control_key = line.substr(0, 6) == kControlKey;
    if (line.substr(0, 8) == kControlKey40 || (is_control_key && line.size() == kEdiDc40Width)) {
      seen_control = true;
      s = AddRow(line, line_number, kEdiDc40Width, control_places, control);
    } else if (is_control_key) {
      s = LineError(line_number, "a control record of release 2 or 3; release 4 is needed");
    } else if (!seen_control) {
      s = LineError(line_number, "a data record before the first control record");
    } else {
      s = AddRow(line, line_number, kEdiDd40Width, data_places, data);
    }
    if (!s.ok()) return s;
  }
  *tables = std::move(out);
  return rfc_wire::Status::Ok();
}

rfc_wire::Status ReadIdocFile(const std::string& path, const FunctionDescription& desc,
                              std::vector<rfc_wire::Table>* tables) {
  // Read only when it is a regular file: a FIFO must not hang us.
  platform::File file;
  rfc_wire::Status s = platform::OpenFile(path, O_RDONLY, &file);
  // These two errors from opening are reported as "not a regular file" rather than as the raw
  // error.
  if (s.error_number() == EISDIR || s.error_number() == EINVAL) {
    return rfc_wire::Status::InvalidArgument(path + " is not a regular file");
  }
  if (!s.ok()) return s;
  std::string text;
  // No size limit: the whole file is read into memory.
  s = platform::ReadToEnd(file, std::numeric_limits<std::size_t>::max(), &text);
  if (!s.ok()) return s;
  s = ReadIdocText(text, desc, tables);
  // Only parse errors get the path prefix; open and read errors are returned as they came.
  return s.ok() ? s : s.WithPrefix(path + ": ");
}

namespace {

// Appends `value` as exactly `width` bytes: cut at a character boundary, padded with blanks.
void AppendField(std::string* line, std::string_view value, std::size_t width) {
  // "aé" (3 bytes) in width 2: byte 2 is a continuation byte, so n drops to 1 and "a" plus one
  // blank is written.
  std::size_t n = std::min(value.size(), width);
  if (n < value.size()) {
    while (n > 0 && (static_cast<unsigned char>(value[n]) & 0xC0) == 0x80) --n;
  }
  const std::size_t start = line->size();
  line->append(value.substr(0, n));
  // Only the copied bytes are scanned, so CR, LF or NUL inside a value cannot split the output
  // line.
  for (std::size_t i = start; i < line->size(); ++i) {
    char& c = (*line)[i];
    if (c == '\r' || c == '\n' || c == '\0') c = ' ';
  }
  line->append(width - n, ' ');
}

// Every field takes its full width, and a field with no column (-1) becomes blanks, so each line
// is the record width plus CRLF.
void BuildLine(const rfc_wire::Table& table, std::size_t row, const IdocFieldDef* fields,
               const std::vector<int>& columns, std::string* line) {
  line->clear();
  std::size_t i = 0;
  // columns is parallel to fields, as ColumnsOf builds it, so i indexes both.
  for (const IdocFieldDef* f = fields; f->name[0] != '\0'; ++f, ++i) {
    const std::string_view value =
        columns[i] < 0 ? std::string_view() : table.Cell(row, static_cast<std::size_t>(columns[i]));
    AppendField(line, value, static_cast<std::size_t>(f->length));
  }
  line->append("\r\n");
}

std::vector<int> ColumnsOf(const rfc_wire::Table& table, const IdocFieldDef* fields) {
  std::vector<int> out;
  for (const IdocFieldDef* f = fields; f->name[0] != '\0'; ++f)
    out.push_back(table.ColumnIndex(f->name));
  return out;
}

// Cut or blank-padded to kDocnumWidth bytes, so "A" and "A   " give the same key.
std::string DocnumKey(std::string_view docnum) {
  std::string key(docnum.substr(0, kDocnumWidth));
  key.resize(kDocnumWidth, ' ');
  return key;
}

}  // namespace

std::size_t EmitIdocLines(const rfc_wire::Table& control, const rfc_wire::Table* data,
                          const std::function<void(std::string_view line)>& emit) {
  const std::vector<int> control_columns = ColumnsOf(control, EdiDc40Fields);
  std::vector<int> data_columns;
  // Data rows grouped by DOCNUM key, each group in table order.
  std::unordered_map<std::string, std::vector<std::size_t>> by_docnum;
  std::vector<bool> written;
  if (data != nullptr) {
    data_columns = ColumnsOf(*data, EdiDd40Fields);
    written.assign(data->rows.size(), false);
    const int docnum = data->ColumnIndex("DOCNUM");
    for (std::size_t r = 0; r < data->rows.size(); ++r) {
      const std::string_view value =
          docnum < 0 ? std::string_view() : data->Cell(r, static_cast<std::size_t>(docnum));
      by_docnum[DocnumKey(value)].push_back(r);
    }
  }
  const int control_docnum = control.ColumnIndex("DOCNUM");
  std::string line;
  for (std::size_t r = 0; r < control.rows.size(); ++r) {
    BuildLine(control, r, EdiDc40Fields, control_columns, &line);
    emit(line);
    if (data == nullptr) continue;
    const std::string_view docnum = control_docnum < 0
                                        ? std::string_view()
                                        : control.Cell(r, static_cast<std::size_t>(control_docnum));
    auto it = by_docnum.find(DocnumKey(docnum));
    if (it == by_docnum.end()) continue;
    for (std::size_t d : it->second) {
      BuildLine(*data, d, EdiDd40Fields, data_columns, &line);
      emit(line);
      written[d] = true;
    }
    // Erased once written, so a later control row with the same DOCNUM gets no data rows repeated.
    by_docnum.erase(it);
  }
  // Unclaimed data rows follow all control rows in their table order, and their count is returned.
  // Without a data table, written is empty and the count is zero.
  std::size_t orphans = 0;
  for (std::size_t d = 0; d < written.size(); ++d) {
    if (written[d]) continue;
    BuildLine(*data, d, EdiDd40Fields, data_columns, &line);
    emit(line);
    ++orphans;
  }
  return orphans;
}

}  // namespace sapsim
