#include "platform/rfc_wire/message.h"

#include <charconv>
#include <cstring>
#include <utility>

#include "platform/rfc_wire/byte_codec.h"
#include "platform/rfc_wire/bytes.h"

namespace rfc_wire {

namespace {

// Limits of the decoder beyond the size of the body. They are far above anything the programs
// send (a call has two tables of at most 40 columns) and keep a hostile body from making the
// decoder allocate per-element overhead, which is larger than the element's bytes on the wire,
// for millions of tables or columns: what they hold stays below a few megabytes.
constexpr std::uint32_t kMaxTables = 4096;
constexpr std::uint32_t kMaxColumns = 4096;            // of one table
constexpr std::uint32_t kMaxColumnsInMessage = 65536;  // of all tables together

}  // namespace

int Table::ColumnIndex(std::string_view column) const {
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (columns[i].name == column) return static_cast<int>(i);
  }
  return -1;
}

std::size_t Table::AppendEmptyRow() {
  // Room for every cell at its full width (one byte a character, as most text is), so that
  // filling the row cell by cell does not move it.
  std::size_t expected_bytes = 4 * columns.size();
  for (const Column& column : columns) expected_bytes += column.width;
  return rows.AppendEmpty(columns.size(), expected_bytes);
}

std::string_view Table::Cell(std::size_t row, std::size_t column) const {
  return rows.Cell(row, column);
}

void Table::SetCell(std::size_t row, std::size_t column, std::string_view value) {
  rows.SetCell(row, column, value);
}

std::string_view Message::TakeString(std::string_view* in) {
  const std::uint32_t size = LoadU32(in->data());
  const std::string_view value = in->substr(4, size);
  in->remove_prefix(4 + size);
  return value;
}

void Message::Set(std::string_view name, std::string_view value) {
  std::string_view in = fields_;
  for (std::uint32_t i = 0; i < field_count_; ++i) {
    const std::string_view n = TakeString(&in);
    const std::size_t value_at = fields_.size() - in.size();
    const std::string_view old = TakeString(&in);
    if (n != name) continue;
    std::string encoded;
    PutString(&encoded, value);
    fields_.replace(value_at, 4 + old.size(), encoded);
    return;
  }
  PutString(&fields_, name);
  PutString(&fields_, value);
  ++field_count_;
}

std::optional<std::string_view> Message::Get(std::string_view name) const {
  std::string_view in = fields_;
  for (std::uint32_t i = 0; i < field_count_; ++i) {
    const std::string_view n = TakeString(&in);
    const std::string_view value = TakeString(&in);
    if (n == name) return value;
  }
  return std::nullopt;
}

std::string_view Message::GetOr(std::string_view name, std::string_view fallback) const {
  auto value = Get(name);
  return value ? *value : fallback;
}

std::optional<std::uint32_t> Message::GetNumber(std::string_view name) const {
  auto text = Get(name);
  if (!text || text->empty()) return std::nullopt;
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (ec != std::errc() || end != text->data() + text->size()) return std::nullopt;
  return value;
}

const Table* Message::FindTable(std::string_view name, std::uint32_t part) const {
  for (const auto& t : tables) {
    if (t.part == part && t.name == name) return &t;
  }
  return nullptr;
}

EncodedFrame EncodeFrame(const Message& message, const std::vector<TableRef>& extra) {
  EncodedFrame frame;
  std::string* current = &frame.scratch.emplace_back(4, '\0');  // length, filled in at the end
  auto flush = [&] {
    if (!current->empty()) {
      frame.pieces.emplace_back(*current);
      frame.body_size += current->size();
    }
    current = &frame.scratch.emplace_back();
  };
  PutU16(current, message.kind);
  PutU32(current, message.field_count());
  current->append(message.encoded_fields());
  std::vector<TableRef> tables;
  tables.reserve(message.tables.size() + extra.size());
  for (const Table& table : message.tables) tables.push_back({table.part, &table});
  tables.insert(tables.end(), extra.begin(), extra.end());
  PutU32(current, static_cast<std::uint32_t>(tables.size()));
  for (const auto& [part, table_ptr] : tables) {
    const Table& table = *table_ptr;
    PutU32(current, part);
    PutString(current, table.name);
    PutU32(current, static_cast<std::uint32_t>(table.columns.size()));
    for (const Column& column : table.columns) {
      PutString(current, column.name);
      PutU32(current, column.width);
    }
    PutU32(current, static_cast<std::uint32_t>(table.rows.size()));
    table.rows.ForEachRun([&](std::string_view run) {
      // Short runs are copied into the current piece; longer ones are sent where they are.
      if (run.size() < 256) {
        current->append(run);
        return;
      }
      flush();
      frame.pieces.push_back(run);
      frame.body_size += run.size();
    });
  }
  flush();
  frame.body_size -= 4;  // the first piece began with the length itself
  StoreU32(frame.scratch.front().data(), static_cast<std::uint32_t>(frame.body_size));
  return frame;
}

std::string EncodeFrameToString(const Message& message) {
  EncodedFrame frame = EncodeFrame(message);
  std::string out;
  out.reserve(frame.body_size + 4);
  for (std::string_view piece : frame.pieces) out.append(piece);
  return out;
}

namespace {

Status Truncated(const char* what) {
  return Status::BadFrame(std::string("frame ends inside ") + what);
}

}  // namespace

// Takes the field count and the fields off the front of *in, checked whole, and keeps them in
// wire form: a copy of their bytes, so that a message does not hold its frame for them.
Status DecodeFields(std::string_view* in, Message* out) {
  std::uint32_t count = 0;
  if (!GetU32(in, &count)) return Truncated("the field count");
  if (count > in->size() / 8) return Status::BadFrame("field count larger than the frame");
  std::string_view rest = *in;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::string_view name, value;
    if (!GetString(&rest, &name) || !GetString(&rest, &value)) return Truncated("a field");
  }
  out->fields_.assign(in->substr(0, in->size() - rest.size()));
  out->field_count_ = count;
  *in = rest;
  return Status::Ok();
}

namespace {

// Takes one encoded row of `columns` cells off the front of *in.
bool GetRow(std::string_view* in, std::size_t columns, std::string_view* row) {
  std::size_t at = 0;
  for (std::size_t i = 0; i < columns; ++i) {
    if (in->size() - at < 4) return false;
    const std::uint32_t size = LoadU32(in->data() + at);
    if (in->size() - at - 4 < size) return false;
    at += 4 + size;
  }
  *row = in->substr(0, at);
  in->remove_prefix(at);
  return true;
}

// Takes the rows of a table of `columns` cells each off the front of *in: the run of bytes
// they take and where each row ends in it.
Status GetRows(std::string_view* in, std::size_t columns, std::uint32_t rows, std::string_view* run,
               std::vector<std::uint32_t>* ends) {
  ends->reserve(rows);
  std::string_view rest = *in;
  for (std::uint32_t r = 0; r < rows; ++r) {
    std::string_view row;
    if (!GetRow(&rest, columns, &row)) return Truncated("a row");
    ends->push_back(static_cast<std::uint32_t>(in->size() - rest.size()));
  }
  *run = in->substr(0, in->size() - rest.size());
  *in = rest;
  return Status::Ok();
}

// Rows are lent by `block` when it is given, else copied into a block of their own.
Status DecodeInto(std::string_view body, const Rows::Block* block, Message* out) {
  Message message;
  std::string_view in = body;
  std::uint32_t count = 0;
  if (!GetU16(&in, &message.kind)) return Truncated("the message kind");
  Status s = DecodeFields(&in, &message);
  if (!s.ok()) return s;
  if (!GetU32(&in, &count)) return Truncated("the table count");
  if (count > in.size() / 16) return Status::BadFrame("table count larger than the frame");
  if (count > kMaxTables)
    return Status::BadFrame("more than " + std::to_string(kMaxTables) + " tables");
  message.tables.reserve(count);
  std::size_t columns_in_message = 0;
  for (std::uint32_t t = 0; t < count; ++t) {
    Table& table = message.tables.emplace_back();
    std::string_view name;
    std::uint32_t columns = 0, rows = 0;
    if (!GetU32(&in, &table.part) || !GetString(&in, &name) || !GetU32(&in, &columns)) {
      return Truncated("a table header");
    }
    table.name = name;
    columns_in_message += columns;
    if (columns > kMaxColumns || columns > in.size() / 8 ||
        columns_in_message > kMaxColumnsInMessage) {
      return Status::BadFrame("column count of table " + table.name + " out of range");
    }
    table.columns.reserve(columns);
    for (std::uint32_t c = 0; c < columns; ++c) {
      Column& column = table.columns.emplace_back();
      std::string_view column_name;
      if (!GetString(&in, &column_name) || !GetU32(&in, &column.width)) {
        return Truncated("a column");
      }
      column.name = column_name;
    }
    if (!GetU32(&in, &rows)) return Truncated("a row count");
    // Every row takes at least four bytes per column, and a table without columns has no rows.
    if (columns == 0 ? rows != 0 : rows > in.size() / (4 * std::size_t{columns})) {
      return Status::BadFrame("row count of table " + table.name + " larger than the frame");
    }
    std::string_view run;
    std::vector<std::uint32_t> ends;
    s = GetRows(&in, columns, rows, &run, &ends);
    if (!s.ok()) return s;
    if (block != nullptr) {
      table.rows.Lend(run, std::move(ends), *block);
    } else if (!ends.empty()) {
      Rows::Block copy(AllocateBytes(run.size()).release(), FreeBytes());
      std::memcpy(copy.get(), run.data(), run.size());
      table.rows.Lend(std::string_view(copy.get(), run.size()), std::move(ends), copy);
    }
  }
  if (!in.empty()) return Status::BadFrame("bytes left over after the last table");
  *out = std::move(message);
  return Status::Ok();
}

}  // namespace

Status DecodeBody(std::string_view body, Message* out) {
  return DecodeInto(body, nullptr, out);
}

Status DecodeBody(std::string_view body, const Rows::Block& block, Message* out) {
  return DecodeInto(body, &block, out);
}

std::size_t DecodeUtf8(const unsigned char* in, std::size_t avail, char32_t* cp) {
  const unsigned char b0 = in[0];
  if (b0 < 0x80) {
    *cp = b0;
    return 1;
  }
  std::size_t len;
  char32_t value;
  char32_t min;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, value = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, value = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, value = b0 & 0x07, min = 0x10000;
  } else {
    return 0;  // continuation byte, C0/C1 overlong lead, or F5..FF
  }
  if (avail < len) return 0;
  for (std::size_t i = 1; i < len; ++i) {
    if ((in[i] & 0xC0) != 0x80) return 0;
    value = (value << 6) | (in[i] & 0x3F);
  }
  if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *cp = value;
  return len;
}

namespace {

bool IsAscii(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  std::uint64_t any = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, p + i, 8);
    any |= word;
  }
  for (; i < n; ++i) any |= p[i];
  return (any & 0x8080808080808080ULL) == 0;
}

}  // namespace

std::optional<std::size_t> Utf16Length(std::string_view utf8) {
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  const std::size_t n = utf8.size();
  std::size_t i = 0;
  std::size_t units = 0;
  while (i < n) {
    // Eight ASCII bytes at a time: the common case of IDoc data.
    if (n - i >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p + i, 8);
      if ((word & 0x8080808080808080ULL) == 0) {
        i += 8;
        units += 8;
        continue;
      }
    }
    char32_t cp;
    const std::size_t len = DecodeUtf8(p + i, n - i, &cp);
    if (len == 0) return std::nullopt;
    units += cp >= 0x10000 ? 2 : 1;
    i += len;
  }
  return units;
}

Status CheckCells(const Table& table) {
  for (std::size_t r = 0; r < table.rows.size(); ++r) {
    std::string_view row = table.rows[r];
    for (std::size_t c = 0; c < table.columns.size(); ++c) {
      const std::uint32_t size = LoadU32(row.data());
      const std::string_view value = row.substr(4, size);
      row.remove_prefix(4 + size);
      // ASCII within the width, the usual case, needs no decoding: a byte is a character.
      if (value.size() <= table.columns[c].width && IsAscii(value)) continue;
      const std::optional<std::size_t> units = Utf16Length(value);
      if (!units) {
        return Status::BadFrame("row " + std::to_string(r + 1) + " of table " + table.name +
                                ": field " + table.columns[c].name + " is not valid UTF-8");
      }
      if (*units > table.columns[c].width) {
        return Status::BadFrame("row " + std::to_string(r + 1) + " of table " + table.name +
                                ": field " + table.columns[c].name + " holds " +
                                std::to_string(*units) + " characters, more than its " +
                                std::to_string(table.columns[c].width));
      }
    }
  }
  return Status::Ok();
}

}  // namespace rfc_wire
