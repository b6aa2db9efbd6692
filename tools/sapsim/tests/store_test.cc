/*
 * Tests reading IDoc text into release-4 and release-3 tables, the transaction store that writes
 * each TID's rows and manifest to a directory and reloads them, and the simulator's early refusals
 * of a push. ReadIdocText fills a vector of tables from text in the column layout of the interface
 * it is given. The store's Execute writes a StoredTransaction once per TID and reports a repeat
 * through its flag, and Load rebuilds the set of known TIDs from the manifests on disk. Each test
 * that writes files makes its own temporary directory, which is removed with everything in it.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tools/sapsim/idoc_tables.h"
#include "tools/sapsim/simulator.h"
#include "tools/sapsim/tx_store.h"

namespace sapsim {
namespace {

// Fills with blanks to `n` bytes, or cuts a longer string to `n`. The tests build fixed-width
// records with it.
std::string Pad(std::string s, std::size_t n) {
  s.resize(n, ' ');
  return s;
}

// Binary mode keeps CR LF pairs intact, and a file that cannot be opened reads as an empty string.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

struct TempDir {
  std::string path;
  TempDir() {
    // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array, not a string
    // literal.
    char templ[] = "/tmp/sapsim_store_XXXXXX";
    path = ::mkdtemp(templ);
  }
  // This removes the directory with everything the store wrote into it.
  ~TempDir() { std::filesystem::remove_all(path); }
};

// Two IDocs whose data rows come interleaved in the table, plus a data row of no IDoc.
std::string ThreeRecordsOfTwoIdocs() {
  // The second IDoc's lines are short (100 and 80 bytes), its control line ends in LF only, and a
  // blank line closes the text. The reader must therefore accept short lines, either line end and
  // a trailing empty line.
  return Pad("EDI_DC40  1000000000000000001", 524) + "\r\n" +
         Pad(Pad("E1EDK01", 30) + "100" + "0000000000000001" + "000001", 1063) + "\r\n" +
         Pad("EDI_DC40  1000000000000000002", 100) + "\n" +  // short line, LF only
         Pad(Pad("E1EDK02", 30) + "100" + "0000000000000002" + "000001", 80) + "\r\n" + "\r\n";
}

TEST(IdocTables, ReadsRecordsIntoColumnsByName) {
  std::vector<rfc_wire::Table> tables;
  // Table 0 receives the control records and table 1 the data records.
  ASSERT_TRUE(ReadIdocText(ThreeRecordsOfTwoIdocs(), IdocInboundAsynchronous(), &tables).ok());
  const rfc_wire::Table& control = tables[0];
  const rfc_wire::Table& data = tables[1];
  ASSERT_EQ(control.rows.size(), 2u);
  ASSERT_EQ(data.rows.size(), 2u);
  // The TABNAM column is 10 bytes wide and keeps its blanks.
  EXPECT_EQ(control.Cell(0, 0), "EDI_DC40  ");
  EXPECT_EQ(control.Cell(1, 2), "0000000000000002");
  EXPECT_EQ(control.Cell(1, 35), "") << "SERIAL lies past the end of the short line";
  EXPECT_EQ(data.Cell(1, 0), Pad("E1EDK02", 30));
  // SDATA starts at byte 63, so the 80-byte line reaches 80 − 63 = 17 bytes into it. The cell
  // holds those 17 blanks and is not filled out any further.
  EXPECT_EQ(data.Cell(1, 6), Pad("", 17)) << "SDATA as far as the line goes";

  // Into the release-3 columns: trailing blanks give way, content does not.
  ASSERT_TRUE(ReadIdocText(ThreeRecordsOfTwoIdocs(), InboundIdocProcess(), &tables).ok());
  // In the release-3 layout, SEGNAM loses the trailing blanks of its 30-byte release-4 padding.
  EXPECT_EQ(tables[1].Cell(0, static_cast<std::size_t>(tables[1].ColumnIndex("SEGNAM"))),
            "E1EDK01");
}

TEST(IdocTables, RefusesWhatIsNotAReleaseFourFile) {
  const struct {
    const char* what;
    std::string text;
    const char* message;
  } cases[] = {
      {"release 3", Pad("EDI_DC    1", 464) + "\r\n",
       "line 1: a control record of release 2 or 3; release 4 is needed"},
      {"data first", "E1EDK01\r\n" + Pad("EDI_DC40", 524) + "\r\n",
       "line 1: a data record before the first control record"},
      {"too long", Pad("EDI_DC40", 525) + "\r\n",
       "line 1: longer than the 524 bytes of its record"},
      {"not UTF-8", Pad("EDI_DC40  \xFF", 524) + "\r\n", "line 1: field MANDT is not valid UTF-8"},
  };
  // Each case fails on its first line. Only the message is compared, not the tables.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<rfc_wire::Table> tables;
    rfc_wire::Status s = ReadIdocText(c.text, IdocInboundAsynchronous(), &tables);
    EXPECT_EQ(s.message(), c.message);
  }
  std::vector<rfc_wire::Table> tables;
  // A release-4 line whose TABNAM came from a release-3 file, as the simulator stores a packet
  // sent from one, is told by its width and taken.
  ASSERT_TRUE(ReadIdocText(Pad("EDI_DC    1000000000000000001", 524) + "\r\n" +
                               Pad(Pad("E1EDK01", 30) + "1000000000000000001", 1063) + "\r\n",
                           IdocInboundAsynchronous(), &tables)
                  .ok());
  // The release is decided by the width, not the TABNAM: at 524 bytes the release-3 TABNAM is kept
  // as it stands.
  EXPECT_EQ(tables[0].Cell(0, 0), "EDI_DC    ");
  EXPECT_EQ(tables[1].rows.size(), 1u);
  // When reading into release-3 columns, a value longer than its column is an error rather than
  // being cut.
  EXPECT_EQ(ReadIdocText(Pad("EDI_DC40  100000000000000000100000ORDERS05_LONGER_THAN_8", 524),
                         InboundIdocProcess(), &tables)
                .message(),
            "line 1: field IDOCTYP does not fit the column of 8 characters");
}

TEST(TransactionStore, WritesReleaseFourLinesAndAManifestOncePerTid) {
  TempDir dir;
  StoredTransaction tx;
  tx.tid = "0A0B0C0D0E0F101112131415";
  tx.client = "001";
  tx.user = "TESTER";
  tx.language = "EN";
  StoredCall& call = tx.calls.emplace_back();
  call.function = "IDOC_INBOUND_ASYNCHRONOUS";
  ASSERT_TRUE(ReadIdocText(ThreeRecordsOfTwoIdocs(), IdocInboundAsynchronous(), &call.tables).ok());
  rfc_wire::Table& data = call.tables[1];
  // Move the first IDoc's data row behind the second's, add one of no IDoc and a value with a
  // line end and a character wider than one byte at the end of SDATA.
  rfc_wire::Rows swapped;
  // The rows now run IDoc 2 before IDoc 1, so the file shows whether the store puts data rows back
  // under their own control rows.
  swapped.push_back(data.rows[1]);
  swapped.push_back(data.rows[0]);
  data.rows = std::move(swapped);
  // Row 2 gets DOCNUM 0000000000000009, which matches no control row.
  data.AppendEmptyRow();
  data.SetCell(2, 0, "ORPHAN");
  data.SetCell(2, 2, "0000000000000009");
  // SDATA runs from byte 63 to the end of the 1063-byte line, 1000 bytes. The 999 x's plus a
  // three-byte character make 1002, so the character is dropped whole and one blank fills the
  // line.
  data.SetCell(2, 6, std::string(999, 'x') + "\xE2\x82\xAC");
  // This puts a line end inside the SDATA of row 1.
  data.SetCell(1, 6, "a\r\nb");

  TransactionStore store(dir.path);
  bool already = true;
  // The first Execute writes the files and clears `already`. The second, with the same TID,
  // reports the TID as already executed.
  ASSERT_TRUE(store.Execute(tx, &already).ok());
  EXPECT_FALSE(already);
  ASSERT_TRUE(store.Execute(tx, &already).ok());
  EXPECT_TRUE(already);

  const std::string idoc = ReadAll(dir.path + "/" + tx.tid + ".idoc");
  std::vector<std::string> lines;
  // This splits on CR LF. Text after the last CR LF would make the assertion fail.
  for (std::size_t at = 0; at < idoc.size();) {
    const std::size_t end = idoc.find("\r\n", at);
    ASSERT_NE(end, std::string::npos) << "every line ends in CR LF";
    lines.push_back(idoc.substr(at, end - at));
    at = end + 2;
  }
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], Pad("EDI_DC40  1000000000000000001", 524));
  EXPECT_EQ(lines[1].substr(0, 7), "E1EDK01");
  // SDATA starts at byte 63, and each of CR and LF became one blank.
  EXPECT_EQ(lines[1].substr(63, 4), "a  b") << "line ends inside a value become blanks";
  // The second control line, 100 bytes when read, is padded back to the full 524.
  EXPECT_EQ(lines[2].size(), 524u);
  EXPECT_EQ(lines[3].substr(0, 7), "E1EDK02");
  // The row whose DOCNUM matches no control record comes last, after the grouped IDocs.
  EXPECT_EQ(lines[4].substr(0, 6), "ORPHAN");
  EXPECT_EQ(lines[4].substr(63), std::string(999, 'x') + " ") << "cut at a character boundary";
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].size(), i == 0 || i == 2 ? 524u : 1063u) << i;
  }
  // The manifest gives a row count per table, then the number of data rows that found no control
  // row, here the ORPHAN row.
  EXPECT_EQ(ReadAll(dir.path + "/" + tx.tid + ".manifest"),
            "tid: 0A0B0C0D0E0F101112131415\n"
            "client: 001\n"
            "user: TESTER\n"
            "language: EN\n"
            "function: IDOC_INBOUND_ASYNCHRONOUS\n"
            "table: IDOC_CONTROL_REC_40 2\n"
            "table: IDOC_DATA_REC_40 3\n"
            "data rows without their control row: 1\n");

  // A later run over the same directory knows the TID.
  TransactionStore reopened(dir.path);
  // Load rebuilds the known TIDs from the manifests. row_counts come back as (table, rows) pairs
  // in table order.
  ASSERT_TRUE(reopened.Load().ok());
  ASSERT_EQ(reopened.Count(), 1u);
  std::optional<StoredTransaction> back = reopened.Find(tx.tid);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->user, "TESTER");
  EXPECT_EQ(back->calls.at(0).row_counts.at(1),
            (std::pair<std::string, std::size_t>{"IDOC_DATA_REC_40", 3}));
  // The reloaded store still reports the TID as already executed, with no help from the first
  // store object.
  ASSERT_TRUE(reopened.Execute(tx, &already).ok());
  EXPECT_TRUE(already);
}

// Values from a client or the repository hold line ends and other control characters: none
// adds, splits or forges a line of the manifest, and each reads back as it was.
TEST(TransactionStore, ControlCharactersInValuesCannotForgeManifestLines) {
  TempDir dir;
  StoredTransaction tx;
  tx.tid = "0A0B0C0D0E0F101112131415";
  tx.client = "001\ntable: FORGED 99";
  // A CR followed by a literal backslash and n, so an escaped line end and a real backslash must
  // stay apart.
  tx.user = "EVE\r\\n";
  tx.language = std::string("E\0\x7F\t", 4);
  StoredCall& call = tx.calls.emplace_back();
  call.function = "Z_FN\nfunction: Z_OTHER";
  rfc_wire::Table& table = call.tables.emplace_back();
  table.name = "MY TABLE\n";
  TransactionStore store(dir.path);
  bool already = false;
  ASSERT_TRUE(store.Execute(tx, &already).ok());
  // Line ends show as \n and \r, a backslash is doubled and a tab becomes \t. Other control bytes,
  // NUL and 0x7F included, become \x with two hex digits, and a table without rows is listed with
  // 0.
  EXPECT_EQ(ReadAll(dir.path + "/" + tx.tid + ".manifest"),
            "tid: 0A0B0C0D0E0F101112131415\n"
            "client: 001\\ntable: FORGED 99\n"
            "user: EVE\\r\\\\n\n"
            "language: E\\x00\\x7F\\t\n"
            "function: Z_FN\\nfunction: Z_OTHER\n"
            "table: MY TABLE\\n 0\n");
  TransactionStore reopened(dir.path);
  ASSERT_TRUE(reopened.Load().ok());
  const std::optional<StoredTransaction> back = reopened.Find(tx.tid);
  ASSERT_TRUE(back.has_value());
  // Each value reads back as it was before escaping.
  EXPECT_EQ(back->client, tx.client);
  EXPECT_EQ(back->user, tx.user);
  EXPECT_EQ(back->language, tx.language);
  ASSERT_EQ(back->calls.size(), 1u);
  EXPECT_EQ(back->calls[0].function, call.function);
  EXPECT_EQ(back->calls[0].row_counts,
            (std::vector<std::pair<std::string, std::size_t>>{{"MY TABLE\n", 0}}));
}

// The store directory is made when missing, parents included; a path that is not a directory,
// and a FIFO where a manifest or an IDoc file should be, are refused without waiting on them.
TEST(TransactionStore, MakesItsDirectoryAndOpensNothingButRegularFiles) {
  TempDir dir;
  const std::string nested = dir.path + "/a/b/store";
  TransactionStore made(nested);
  // Load creates the directory along with its missing parents.
  ASSERT_TRUE(made.Load().ok());
  EXPECT_TRUE(std::filesystem::is_directory(nested));

  std::ofstream(dir.path + "/file") << "x";
  TransactionStore on_a_file(dir.path + "/file");
  EXPECT_EQ(on_a_file.Load().message(), dir.path + "/file is not a directory");

  const std::string fifo = nested + "/0A0B0C0D0E0F101112131415.manifest";
  // A FIFO named like a manifest. Opening it for reading would block until a writer came.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  TransactionStore with_fifo(nested);
  EXPECT_TRUE(with_fifo.Load().ok());
  // Load passes over the FIFO, so no TID is known.
  EXPECT_EQ(with_fifo.Count(), 0u);
  std::vector<rfc_wire::Table> tables;
  EXPECT_EQ(ReadIdocFile(fifo, IdocInboundAsynchronous(), &tables).message(),
            fifo + " is not a regular file");
}

TEST(TransactionStore, AFailedWriteStoresNothing) {
  TransactionStore store("/nonexistent-dir-of-sapsim");
  StoredTransaction tx;
  tx.tid = "0A0B0C0D0E0F101112131415";
  bool already = false;
  // The directory is missing, so the write fails and the TID is not recorded.
  EXPECT_FALSE(store.Execute(tx, &already).ok());
  EXPECT_EQ(store.Count(), 0u);
}

TEST(Simulator, PushesFailClearlyWithoutAServerOrWithBadInput) {
  Options options;
  // With no wait for a server to register, an unknown program ID fails at once.
  options.registration_wait_ms = 0;
  Simulator sim(options);
  ASSERT_TRUE(sim.Start().ok());
  Delivery d;
  d.program_id = "NOBODY";
  // Two deliveries are made in one push.
  d.times = 2;
  std::vector<DeliveryResult> results = sim.Push(d);
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].tid, results[1].tid) << "one TID for every delivery of a push";
  EXPECT_EQ(results[1].message, "program ID NOBODY is not registered");
  d.tid = "short";
  // The TID is checked before anything is sent.
  EXPECT_EQ(sim.Push(d).at(0).message, "a TID has 24 letters or digits");
  // With the TID empty the simulator picks one, as the first push shows, so the unknown function
  // is the only fault left.
  d.tid.clear();
  d.function = "Z_UNKNOWN";
  EXPECT_EQ(sim.Push(d).at(0).message, "function module Z_UNKNOWN not found");
}

}  // namespace
}  // namespace sapsim
