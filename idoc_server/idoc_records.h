// Record layouts of the IDoc file: one fixed-width record per line, fields written one after
// the other without separators, blank-padded. Shared by the receiving server and the sending
// clients.
#pragma once

#include <cstddef>
#include <cstdint>

// One row of a field-definition table. A table lists its record's fields in record order; a
// field's position is the sum of the widths before it. Each table ends with an all-zero row.
struct IdocFieldDef {
  char name[8];           // SAP field name, NUL-filled (the longest name has 7 characters)
  std::int32_t rfcType;   // 0 character, 1 date, 3 time, 6 numeric text
  std::int32_t length;    // width in characters (bytes in the file)
  std::int32_t decimals;  // always 0
};

// RFC type codes of the field tables.
inline constexpr std::int32_t kRfcTypeChar = 0;
inline constexpr std::int32_t kRfcTypeDate = 1;
inline constexpr std::int32_t kRfcTypeTime = 3;
inline constexpr std::int32_t kRfcTypeNum = 6;

// Rows before the end row; each array holds one more, the all-zero end row.
inline constexpr std::size_t kEdiDc40FieldCount = 36;
inline constexpr std::size_t kEdiDd40FieldCount = 7;
inline constexpr std::size_t kEdiDcFieldCount = 37;
inline constexpr std::size_t kEdiDdFieldCount = 9;

extern const IdocFieldDef EdiDc40Fields[kEdiDc40FieldCount + 1];  // EDI_DC40, release-4 control
extern const IdocFieldDef EdiDd40Fields[kEdiDd40FieldCount + 1];  // EDI_DD40, release-4 data
extern const IdocFieldDef EdiDcFields[kEdiDcFieldCount + 1];      // EDI_DC, release-2/3 control
extern const IdocFieldDef EdiDdFields[kEdiDdFieldCount + 1];      // EDI_DD, release-2/3 data

// Record widths in bytes, without the line end.
inline constexpr std::size_t kEdiDc40Width = 524;
inline constexpr std::size_t kEdiDd40Width = 1063;
inline constexpr std::size_t kEdiDcWidth = 464;
inline constexpr std::size_t kEdiDc2Width = 403;  // release 2: EDI_DC up to and with ARCKEY
inline constexpr std::size_t kEdiDdWidth = 1055;

// DOCNUM ties the data records of an IDoc to its control record.
inline constexpr std::size_t kDocnumWidth = 16;
inline constexpr std::size_t kDocnumPosEdiDc40 = 13;
inline constexpr std::size_t kDocnumPosEdiDd40 = 33;
inline constexpr std::size_t kDocnumPosEdiDc = 13;
inline constexpr std::size_t kDocnumPosEdiDd = 13;

// Width of a transaction identifier.
inline constexpr std::size_t kTidWidth = 24;

// The key a control line begins with, and the one that marks release 4.
inline constexpr char kControlKey[] = "EDI_DC";
inline constexpr char kControlKey40[] = "EDI_DC40";
