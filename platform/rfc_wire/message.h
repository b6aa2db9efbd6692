// The body of one frame: a message kind, named text fields and tables with rows. Both RFC
// stand-ins and the simulator speak it; what the kinds and fields mean is in protocol.h.
//
// Body layout (all integers big-endian, every string a u32 byte count and its bytes):
//   u16 kind, u32 field count, {string name, string value}...,
//   u32 table count, {u32 part, string name, u32 column count, {string name, u32 width}...,
//                     u32 row count, row...}...
// A row is one string per column, in column order: exactly the bytes a Table keeps for it, so
// a table goes out without being copied, and a received frame lends its rows to its tables.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/rfc_wire/rows.h"
#include "platform/rfc_wire/status.h"

namespace rfc_wire {

struct Column {
  std::string name;
  std::uint32_t width = 0;  // characters; a value may hold at most this many
};

// A table with a current layout and rows. Cell values are UTF-8; an unset cell is empty.
struct Table {
  std::uint32_t part = 0;  // which call of a multi-call transaction the table belongs to
  std::string name;
  std::vector<Column> columns;
  Rows rows;

  // Index of the column of that name, or -1.
  int ColumnIndex(std::string_view column) const;
  // Appends a row whose cells are all empty and returns its index.
  std::size_t AppendEmptyRow();
  // The cell of a row; the row must have been made by this table or checked by the decoder.
  std::string_view Cell(std::size_t row, std::size_t column) const;
  void SetCell(std::size_t row, std::size_t column, std::string_view value);
};

// A message: its kind, its named text fields and its tables. The fields are kept as they go on
// the wire, one string after another, so that a frame of millions of tiny fields costs no more
// to hold than its own bytes; a few fields are all any message carries.
struct Message {
  std::uint16_t kind = 0;
  std::vector<Table> tables;

  // Replaces the field of that name or adds it. Views of fields from Get end here.
  void Set(std::string_view name, std::string_view value);
  std::optional<std::string_view> Get(std::string_view name) const;
  std::string_view GetOr(std::string_view name, std::string_view fallback) const;
  // A decimal field in [0, 2^32); nullopt when absent or not a plain number.
  std::optional<std::uint32_t> GetNumber(std::string_view name) const;
  const Table* FindTable(std::string_view name, std::uint32_t part = 0) const;

  std::uint32_t field_count() const { return field_count_; }
  // The fields in wire form: {string name, string value} after one another.
  std::string_view encoded_fields() const { return fields_; }
  // Calls f(name, value) for each field, in order.
  template <typename F>
  void ForEachField(F&& f) const {
    std::string_view in = fields_;
    for (std::uint32_t i = 0; i < field_count_; ++i) {
      const std::string_view name = TakeString(&in);
      f(name, TakeString(&in));
    }
  }

 private:
  friend Status DecodeFields(std::string_view* in, Message* out);
  // Takes a string off the front of fields the message itself holds, so known to be whole.
  static std::string_view TakeString(std::string_view* in);

  std::string fields_;
  std::uint32_t field_count_ = 0;
};

// A frame ready for a gathering send: the 4-byte length, then the body, as pieces in order.
// Rows are viewed where their table keeps them, so the message must outlive the frame and stay
// unchanged while it is sent.
struct EncodedFrame {
  std::deque<std::string> scratch;  // owns every piece that is not a row
  std::vector<std::string_view> pieces;
  std::uint64_t body_size = 0;
};

// A table sent with a message without being copied into it; `part` replaces table->part.
struct TableRef {
  std::uint32_t part = 0;
  const Table* table = nullptr;
};

// Encodes the message's own tables, then `extra` (which must outlive the frame).
EncodedFrame EncodeFrame(const Message& message, const std::vector<TableRef>& extra = {});
// The whole frame, header included, in one string (small messages, tests, fuzz seeds).
std::string EncodeFrameToString(const Message& message);

// Decodes a frame body (without its 4-byte length). Every count is checked against the bytes
// that remain before anything is allocated for it, tables and columns are bounded, and a body
// with bytes left over is refused; the message holds at most about twice the body. The rows
// of each table are copied out of `body` into one block of their own.
Status DecodeBody(std::string_view body, Message* out);
// The same, with the rows left where they are in `block`, which holds the body and which the
// tables keep alive.
Status DecodeBody(std::string_view body, const Rows::Block& block, Message* out);

// Decodes one character from the front of `in` (`avail` bytes). Returns its byte length, or 0
// when the bytes there are not a well-formed UTF-8 sequence (overlong, surrogate, above
// U+10FFFF, truncated, stray continuation byte).
std::size_t DecodeUtf8(const unsigned char* in, std::size_t avail, char32_t* cp);

// Characters a UTF-8 value takes as UTF-16 units, or nullopt when it is not valid UTF-8.
std::optional<std::size_t> Utf16Length(std::string_view utf8);
// Every cell of the table is valid UTF-8 and holds at most its column's width in characters.
Status CheckCells(const Table& table);

}  // namespace rfc_wire
