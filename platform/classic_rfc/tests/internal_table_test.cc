/*
 * Tests the internal-table calls (ItCreate, ItAppLine, ItFill, ItDelete), RfcInstallStructure's
 * validation, and how failures are reported, both through RfcLastErrorEx and through the
 * environment's error handler. Each refusal is checked for its group or exact message, and handles
 * are reused after ItDelete to show they go stale.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/classic_rfc/classic_rfc.h"

namespace {

// The record is filled with 0x55 first, so a group or message that RfcLastErrorEx did not write
// shows up as garbage instead of passing as zero or empty.
std::string LastMessage(std::int32_t* group = nullptr) {
  RfcErrorInfoEx info;
  std::memset(&info, 0x55, sizeof info);
  RfcLastErrorEx(&info);
  if (group != nullptr) *group = info.group;
  return info.message;
}

// Row pointers are kept across all 1000 appends and checked only afterwards, so a table that moved
// its rows while growing would fail here; each new row must also come back zero-filled.
TEST(InternalTable, RowsStayWhereTheyAreWhileTheTableGrows) {
  ITAB_H t = ItCreate("IDOC_DATA", 1063, 0, 0);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(ItFill(t), 0);
  // Enough rows for many pages; each row is filled with its own number and checked at the end.
  std::vector<char*> rows;
  for (int i = 0; i < 1000; ++i) {
    char* row = static_cast<char*>(ItAppLine(t));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row[0], '\0');
    EXPECT_EQ(row[1062], '\0');  // zero-filled over its whole width
    std::memset(row, 'a' + i % 26, 1063);
    rows.push_back(row);
  }
  EXPECT_EQ(ItFill(t), 1000);
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(rows[i][0], 'a' + i % 26) << i;
    ASSERT_EQ(rows[i][1062], 'a' + i % 26) << i;
  }
  EXPECT_EQ(ItDelete(t), kRfcOk);
}

// Refused: a null name, width 0, width 65536, and a nonzero reserved argument, each in the program
// group; 65535 is the widest width accepted. After ItDelete the handle is stale, so ItAppLine
// returns null naming itself, and a second ItDelete fails like a null one.
TEST(InternalTable, RefusesBadArgumentsAndStaleHandles) {
  constexpr struct {
    const char* name;
    unsigned row_length;
    unsigned reserved;
  } kBad[] = {{nullptr, 10, 0}, {"T", 0, 0}, {"T", 65536, 0}, {"T", 10, 1}};
  for (const auto& c : kBad) {
    SCOPED_TRACE(c.row_length);
    EXPECT_EQ(ItCreate(c.name, c.row_length, c.reserved, 0), nullptr);
    std::int32_t group = 0;
    LastMessage(&group);
    EXPECT_EQ(group, kRfcGroupProgram);
  }
  ITAB_H t = ItCreate("T", 65535, 0, 0);
  ASSERT_NE(t, nullptr);
  ASSERT_NE(ItAppLine(t), nullptr);
  ASSERT_EQ(ItDelete(t), kRfcOk);
  EXPECT_EQ(ItAppLine(t), nullptr);
  EXPECT_EQ(LastMessage(), std::string("ItAppLine: not a table handle"));
  EXPECT_EQ(ItDelete(t), kRfcFailure);
  EXPECT_EQ(ItDelete(nullptr), kRfcFailure);
}

// The handler is for failures without a result: ItFill's count cannot say "failed".
std::vector<std::string> g_handled;
void RecordingHandler(const char* operation) {
  g_handled.push_back(operation);
}

// Every call here fails on a deleted handle or a zero width, but the list stays empty until
// ItFill, whose 0 is the same count an empty table gives and so cannot signal the failure itself.
TEST(InternalTable, CallsTheErrorHandlerOnlyWhereThereIsNoResult) {
  const RfcEnv env{RecordingHandler, nullptr};
  RfcEnvironment(&env);
  g_handled.clear();
  ITAB_H t = ItCreate("T", 10, 0, 0);
  ASSERT_EQ(ItDelete(t), kRfcOk);
  EXPECT_EQ(ItAppLine(t), nullptr);
  EXPECT_EQ(ItDelete(t), kRfcFailure);
  EXPECT_EQ(ItCreate("T", 0, 0, 0), nullptr);
  EXPECT_TRUE(g_handled.empty());
  EXPECT_EQ(ItFill(t), 0);
  EXPECT_EQ(g_handled, std::vector<std::string>{"ItFill"});
  EXPECT_EQ(LastMessage(), "ItFill: not a table handle");
  RfcEnvironment(nullptr);
}

// Installing the same name again returns the first handle even with another field count (4, then
// 2), while a new name gets a new handle. A date field needs length 8 and a time field 6. An
// offset may be 0 or the sum of the lengths before it, as with CREDAT at 10 after TABNAM's 10.
// Every refusal leaves the out handle at its sentinel 7 and names the structure in the message.
TEST(Structures, InstallsSoundDescriptionsAndRefusesOthers) {
  const StructureElement good[] = {{"TABNAM", 0, 10, 0, 0},
                                   {"CREDAT", 1, 8, 0, 10},
                                   {"CRETIM", 3, 6, 0, 0},
                                   {"DOCNUM", 6, 16, 0, 0}};
  RFC_TYPEHANDLE first = 0;
  ASSERT_EQ(RfcInstallStructure("REC", good, 4, &first), kRfcOk);
  EXPECT_NE(first, 0u);
  RFC_TYPEHANDLE again = 0;
  ASSERT_EQ(RfcInstallStructure("REC", good, 2, &again), kRfcOk);
  EXPECT_EQ(again, first);
  RFC_TYPEHANDLE other = 0;
  ASSERT_EQ(RfcInstallStructure("OTHER", good, 1, &other), kRfcOk);
  EXPECT_NE(other, first);

  constexpr struct {
    StructureElement element;
    const char* message;
  } kBad[] = {
      {{nullptr, 0, 1, 0, 0},
       "RfcInstallStructure BAD: a field name is missing or longer than 30 characters"},
      {{"F", 0, 0, 0, 0}, "RfcInstallStructure BAD: field F has no length"},
      {{"F", 1, 6, 0, 0}, "RfcInstallStructure BAD: date field F must have length 8"},
      {{"F", 3, 8, 0, 0}, "RfcInstallStructure BAD: time field F must have length 6"},
      {{"F", 4, 8, 0, 0}, "RfcInstallStructure BAD: field F has a type other than 0, 1, 3 or 6"},
      {{"F", 0, 2, 1, 0}, "RfcInstallStructure BAD: field F has decimals"},
      {{"F", 0, 2, 0, 3},
       "RfcInstallStructure BAD: field F has an offset that does not follow the field before it"},
      {{"F", 0, 65536, 0, 0}, "RfcInstallStructure BAD: wider than 65535 characters"},
  };
  for (const auto& c : kBad) {
    SCOPED_TRACE(c.message);
    RFC_TYPEHANDLE h = 7;
    EXPECT_EQ(RfcInstallStructure("BAD", &c.element, 1, &h), kRfcFailure);
    EXPECT_EQ(h, 7u);
    EXPECT_EQ(LastMessage(), c.message);
  }
  RFC_TYPEHANDLE h = 0;
  EXPECT_EQ(RfcInstallStructure("BAD", good, 0, &h), kRfcFailure);
  EXPECT_EQ(RfcInstallStructure("", good, 1, &h), kRfcFailure);
  EXPECT_EQ(RfcInstallStructure("BAD", good, 1, nullptr), kRfcFailure);
}

}  // namespace
