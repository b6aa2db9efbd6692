/*
 * Tests the message codec. A message with fields, tables in two parts and a table without columns
 * must survive encoding and decoding, and cells can be written in any order. Every truncated or
 * padded body must fail with kBadFrame, as must every count its body cannot back, each with a
 * fixed message. Numeric fields must be read strictly.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/rfc_wire/byte_codec.h"
#include "platform/rfc_wire/message.h"

namespace rfc_wire {
namespace {

// The message mixes an empty field, cells set out of column order, a row left blank, a non-ASCII
// cell, a table in part 1 and one with no columns, so one round trip covers each of these.
Message SampleMessage() {
  Message m;
  m.kind = 13;
  m.Set("tid", "0A1B2C3D4E5F6071829304A5");
  m.Set("empty", "");
  Table& control = m.tables.emplace_back();
  control.name = "IDOC_CONTROL_REC_40";
  control.columns = {{"TABNAM", 10}, {"DOCNUM", 16}, {"SERIAL", 20}};
  control.AppendEmptyRow();
  control.SetCell(0, 1, "0000000000000001");
  control.SetCell(0, 0, "EDI_DC40");
  control.AppendEmptyRow();  // a row left empty
  Table& data = m.tables.emplace_back();
  data.part = 1;
  data.name = "IDOC_DATA_REC_40";
  data.columns = {{"SEGNAM", 30}, {"SDATA", 1000}};
  data.AppendEmptyRow();
  data.SetCell(0, 1, std::string(600, 'x'));  // large enough to travel as its own piece
  data.SetCell(0, 0, "E1EDK01 \xE2\x82\xAC");
  m.tables.emplace_back().name = "NO_COLUMNS";
  return m;
}

// The frame without its 4-byte length prefix, which is the form DecodeBody takes.
std::string Body(const Message& m) {
  return EncodeFrameToString(m).substr(4);
}

TEST(Message, RoundTripsFieldsTablesAndCells) {
  const Message m = SampleMessage();
  const std::string frame = EncodeFrameToString(m);
  // The prefix holds the body's length, not counting its own four bytes.
  ASSERT_EQ(LoadU32(frame.data()), frame.size() - 4);
  Message back;
  ASSERT_TRUE(DecodeBody(frame.substr(4), &back).ok());
  EXPECT_EQ(back.kind, 13);
  EXPECT_EQ(back.field_count(), 2u);
  EXPECT_EQ(back.encoded_fields(), m.encoded_fields());
  EXPECT_EQ(back.GetOr("tid", "?"), "0A1B2C3D4E5F6071829304A5");
  // A field set to an empty value is present with an empty view; a name never set gives nullopt
  // instead.
  EXPECT_EQ(back.Get("empty"), std::string_view());
  ASSERT_EQ(back.tables.size(), 3u);
  const Table* control = back.FindTable("IDOC_CONTROL_REC_40");
  ASSERT_NE(control, nullptr);
  EXPECT_EQ(control->columns[2].name, "SERIAL");
  EXPECT_EQ(control->columns[2].width, 20u);
  ASSERT_EQ(control->rows.size(), 2u);
  EXPECT_EQ(control->Cell(0, 0), "EDI_DC40");
  EXPECT_EQ(control->Cell(0, 1), "0000000000000001");
  // Cells never set, and every cell of the blank row, read as empty.
  EXPECT_EQ(control->Cell(0, 2), "");
  EXPECT_EQ(control->Cell(1, 1), "");
  // FindTable without a part looks only in part 0, so the part-1 table is found only when its part
  // is named.
  EXPECT_EQ(back.FindTable("IDOC_DATA_REC_40"), nullptr) << "belongs to part 1";
  const Table* data = back.FindTable("IDOC_DATA_REC_40", 1);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->Cell(0, 0), "E1EDK01 \xE2\x82\xAC");
  EXPECT_EQ(data->Cell(0, 1), std::string(600, 'x'));
  EXPECT_EQ(back.Get("empty"), "");
  EXPECT_EQ(back.Get("missing"), std::nullopt);
}

// Overwriting a cell with a longer, shorter or empty value must leave the other cells of the row
// as they were. ColumnIndex gives -1 for a name not among the columns.
TEST(Message, CellsCanBeSetInAnyOrderAndOverwritten) {
  Table t;
  t.columns = {{"A", 5}, {"B", 5}, {"C", 5}};
  t.AppendEmptyRow();
  t.SetCell(0, 2, "ccc");
  t.SetCell(0, 0, "a");
  t.SetCell(0, 1, "bbbbb");
  t.SetCell(0, 0, "aaaa");
  t.SetCell(0, 1, "");
  EXPECT_EQ(t.Cell(0, 0), "aaaa");
  EXPECT_EQ(t.Cell(0, 1), "");
  EXPECT_EQ(t.Cell(0, 2), "ccc");
  EXPECT_EQ(t.ColumnIndex("C"), 2);
  EXPECT_EQ(t.ColumnIndex("D"), -1);
}

TEST(Message, EveryTruncationIsAClearError) {
  const std::string body = Body(SampleMessage());
  // Every prefix, from zero bytes up to one byte short of the whole body, must be refused rather
  // than decoded.
  for (std::size_t n = 0; n < body.size(); ++n) {
    Message out;
    Status s = DecodeBody(std::string_view(body).substr(0, n), &out);
    ASSERT_FALSE(s.ok()) << "prefix of " << n << " bytes decoded";
    EXPECT_EQ(s.code(), StatusCode::kBadFrame);
  }
  Message out;
  // One byte past the last table is refused as well, so the decoder accepts only a body it
  // consumes exactly.
  Status s = DecodeBody(body + "x", &out);
  EXPECT_EQ(s.code(), StatusCode::kBadFrame);
  EXPECT_EQ(s.message(), "bytes left over after the last table");
}

TEST(Message, HostileCountsAreRefusedBeforeAllocating) {
  struct Case {
    const char* what;
    std::string body;
    const char* message;
  };
  // The start of a body: kind 1, then the field count.
  auto header = [](std::uint32_t fields) {
    std::string b;
    PutU16(&b, 1);
    PutU32(&b, fields);
    return b;
  };
  // One table named T in part 0. At most two of its column descriptions are written, whatever
  // `columns` claims, and then comes the row count. The bytes after that are whatever the case
  // appends.
  auto table = [&](std::uint32_t columns, std::uint32_t rows) {
    std::string b = header(0);
    PutU32(&b, 1);       // one table
    PutU32(&b, 0);       // part
    PutString(&b, "T");  // name
    PutU32(&b, columns);
    for (std::uint32_t i = 0; i < columns && i < 2; ++i) {
      PutString(&b, "C");
      PutU32(&b, 1);
    }
    PutU32(&b, rows);
    return b;
  };
  // `tables` tables of `columns` columns each and no rows: each costs the decoder far more than
  // its bytes, so their number is bounded whatever the body's size.
  auto many_tables = [&](std::uint32_t tables, std::uint32_t columns) {
    std::string b = header(0);
    PutU32(&b, tables);
    for (std::uint32_t t = 0; t < tables; ++t) {
      PutU32(&b, 0);
      PutString(&b, "T");
      PutU32(&b, columns);
      for (std::uint32_t c = 0; c < columns; ++c) {
        PutString(&b, "");
        PutU32(&b, 1);
      }
      PutU32(&b, 0);
    }
    return b;
  };
  // Each body claims more than its bytes hold or than fixed bounds allow. Two columns with 1000
  // rows would need far more than the 16 bytes given. 40 tables of 2000 columns stay under the
  // 4096-table bound, yet they are refused as 80000 columns in all.
  const Case cases[] = {
      {"four billion fields", header(0xFFFFFFFF), "field count larger than the frame"},
      {"empty rows without columns", table(0, 0xFFFFFFFF),
       "row count of table T larger than the frame"},
      {"rows beyond the body", table(2, 1000) + std::string(16, '\0'),
       "row count of table T larger than the frame"},
      {"too many columns", table(100000, 0), "column count of table T out of range"},
      {"too many tables", many_tables(5000, 0), "more than 4096 tables"},
      {"too many columns in all", many_tables(40, 2000), "column count of table T out of range"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Message out;
    Status s = DecodeBody(c.body, &out);
    EXPECT_EQ(s.code(), StatusCode::kBadFrame);
    EXPECT_EQ(s.message(), c.message);
  }
}

// GetNumber accepts only a value made wholly of digits that fits. Trailing letters, an empty value
// and the eleven-digit 99999999999 all give nullopt.
TEST(Message, NumbersAreReadStrictly) {
  Message m;
  m.Set("a", "42");
  m.Set("b", "4x");
  m.Set("c", "99999999999");
  m.Set("d", "");
  EXPECT_EQ(m.GetNumber("a"), 42u);
  EXPECT_EQ(m.GetNumber("b"), std::nullopt);
  EXPECT_EQ(m.GetNumber("c"), std::nullopt);
  EXPECT_EQ(m.GetNumber("d"), std::nullopt);
  m.Set("a", "7");
  EXPECT_EQ(m.GetNumber("a"), 7u) << "Set replaces";
  EXPECT_EQ(m.field_count(), 4u);
  // Replacing a field in the middle with a longer value must keep the fields after it readable,
  // with their values unchanged.
  m.Set("b", std::string(300, 'b'));  // a longer value in the middle
  EXPECT_EQ(m.GetOr("b", ""), std::string(300, 'b'));
  EXPECT_EQ(m.GetNumber("c"), std::nullopt);
  EXPECT_EQ(m.GetOr("d", "?"), "");
  std::vector<std::string> names;
  // Names come back in the order they were first set. Set on an existing name keeps its place
  // rather than adding a field.
  m.ForEachField([&](std::string_view name, std::string_view) { names.emplace_back(name); });
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c", "d"}));
}

}  // namespace
}  // namespace rfc_wire
