/*
 * Checks CEdifactTaxTally, the EDIFACT reader, in two ways. ReportFileFor runs the whole driver in
 * file form with a factory that answers only 'E'. ReportOf makes one ProcessFile call from offset
 * 0 on lines written as given. A fake clock fixed to the fixture's time is installed for each
 * test, so report dates do not depend on the day the test runs. Tests compare whole report files
 * against golden files, or pick single lines out of the report text.
 */
#include <cstdio>
#include <string_view>

#include "platform/win/clock.h"
#include "taxtally_fixture.h"
#include "vat_report/edifact_tax_tally.h"

namespace taxtally {

namespace {

// Runs EDIFACT interchanges through the driver or straight through one reader, on the fixed
// date 31/01/24.
class EdifactTest : public TaxtallyTest {
 protected:
  void SetUp() override {
    TaxtallyTest::SetUp();
    std::tm today = FixedTime();
    // tm_isdst = -1 lets mktime decide daylight saving, so the fake clock's instant maps back to
    // the same local time.
    today.tm_isdst = -1;
    clock_ = std::make_unique<platform::FakeClock>(std::mktime(&today));
    scoped_clock_ = std::make_unique<platform::ScopedClock>(clock_.get());
  }
  void TearDown() override {
    // The scoped clock is released before the fixture tears down, while clock_ still exists.
    scoped_clock_.reset();
    TaxtallyTest::TearDown();
  }

  // The report file that the driver's file form writes for `input`.
  std::string ReportFileFor(const std::string& input) {
    Write("in.edi", input);
    g_szOption = "/F";
    g_szFirstPath = "report.txt";
    g_szSecondPath = "in.edi";
    TaxtallyEnvironment env = Environment();
    // Only letter 'E' gets a reader. The driver skips any other interchange start.
    env.create_reader = [](char letter) -> std::unique_ptr<CVatDocPrint> {
      if (letter != 'E') return nullptr;
      return std::make_unique<CEdifactTaxTally>();
    };
    CTAXTALLYView view(env);
    view.OnInitialUpdate();
    return Read("report.txt");
  }

  // The report text of one ProcessFile call on segment lines written as they stand.
  static std::string ReportOf(const std::string& segment_lines) {
    Write("segments", segment_lines);
    CEdifactTaxTally reader;
    std::string report;
    std::int64_t offset = 0;
    // A result other than 1 fails the calling test, but the report text is still returned.
    EXPECT_EQ(reader.ProcessFile("segments", &report, &offset), 1);
    return report;
  }

  std::unique_ptr<platform::FakeClock> clock_;
  std::unique_ptr<platform::ScopedClock> scoped_clock_;
};

std::string Golden(const std::string& name) {
  return win_test::ReadFile(std::string(EDIFACT_GOLDEN_DIR) + "/" + name);
}

// The lines of a report text (CR LF line ends), without their ends.
std::vector<std::string> Lines(std::string_view report) {
  std::vector<std::string> lines;
  std::size_t begin = 0;
  // Text after the last CR LF is not returned.
  for (std::size_t end; (end = report.find("\r\n", begin)) != std::string_view::npos;
       begin = end + 2) {
    lines.emplace_back(report.substr(begin, end - begin));
  }
  return lines;
}

TEST_F(EdifactTest, ReportFilesMatchTheGoldenReports) {
  const char* kCases[] = {
      "invoices_then_taxcon",  // header, control data, file data and totals
      "taxcon_first",          // invoices read as control data; an empty File Data block
      "categories",            // S, Z, S, E total as E, Z, S
      "shared_key",            // A, X and the empty category share one entry
      "moa176_alone",          // MOA 176 without MOA 125: an invalid total
      "invoices_only",         // no TAXCON message: an empty report file
      "reads_on",              // a UNZ without TAXCON ends nothing; two reports
  };
  for (const char* name : kCases) {
    SCOPED_TRACE(name);
    ::unlink("report.txt");
    const std::string input = Golden(std::string(name) + ".edi");
    ASSERT_FALSE(input.empty());
    EXPECT_EQ(ReportFileFor(input), Golden(std::string(name) + ".report"));
    EXPECT_TRUE(Exists("report.txt"));
  }
}

TEST_F(EdifactTest, FourHundredInvoicesGiveACompleteReport) {
  // Builds 400 invoices of category S at 20, with the expected File Data line for each. For
  // example, i = 3 gives INV0003, taxable 3.25, VAT 3.05 and total 6.30.
  std::string input = "UNB+UNOA:3+S+R+240131:1200+BIG'\r\n";
  std::string lines;
  char text[256];
  for (int i = 1; i <= 400; ++i) {
    std::snprintf(text, sizeof text,
                  "UNH+%d+INVOIC:D:96A:UN'\r\nBGM+380+INV%04d+9'\r\nUNS+S'\r\n"
                  "TAX+7+VAT+++:::20+S'\r\nMOA+125:%d.25'\r\nMOA+176:%d.05'\r\nUNT+6+%d'\r\n",
                  i, i, i, i, i);
    input += text;
    char number[16], taxable[16], vat[16], total[16];
    std::snprintf(number, sizeof number, "INV%04d", i);
    std::snprintf(taxable, sizeof taxable, "%d.25", i);
    std::snprintf(vat, sizeof vat, "%d.05", i);
    std::snprintf(total, sizeof total, "%d.30", 2 * i);
    std::snprintf(text, sizeof text,
                  "         %30.30s    %2s       %7.7s   %11.11s  %11.11s  %11.11s\r\n", number,
                  "S", "20.000", taxable, vat, total);
    lines += text;
  }
  // The TXS totals must equal the invoice sums. Taxable is 80200 + 400 × 0.25 = 80300, VAT is
  // 80200 + 400 × 0.05 = 80220, and gross is 160400 + 400 × 0.30 = 160520.
  input += "UNH+401+TAXCON:D:96A:UN'CNT+2:400'TXS+VAT+S+20+80300+80220'UNT+4+401'UNZ+401+BIG'";
  // Sums of i + 0.25, i + 0.05 and 2i + 0.30 over i = 1 to 400.
  std::snprintf(text, sizeof text,
                "         %30.30s    %2s       %7.3f   %11.2f  %11.2f  %11.2f\r\n", "", "S", 20.0,
                80300.0, 80220.0, 160520.0);
  // The expected tail of the report: the File Data heading, a line of 36 blanks, the 400 invoice
  // lines, the total line and the count line.
  const std::string file_data =
      "\r\nFile Data:\r\n\r\n"
      "Invoice          Delivery     Invoice     VAT         VAT        Invoices        VAT       "
      "Invoices\r\n"
      "End Date         End Date     Number     Codes       Rates      (VAT Excl)                 "
      "(VAT Inc)\r\n"
      "\r\n" +
      std::string(36, ' ') + "\r\n" + lines + "\r\n" + text + "\r\n" + std::string(41, ' ') +
      "400 Invoices\r\n";

  const std::string report = ReportFileFor(input);
  // The file form writes in text mode, so the expected CR LF lines are converted the same way
  // before comparing.
  const std::string want = win::ToTextMode(file_data);
  ASSERT_GT(report.size(), want.size());
  EXPECT_EQ(report.substr(report.size() - want.size()), want);
  // rfind at position 0 tests that the report starts with "Subject:". Finding none from position 1
  // onward shows there is a single report.
  EXPECT_EQ(report.rfind("Subject:", 0), 0u);
  EXPECT_EQ(report.find("Subject:", 1), std::string::npos);  // one report
}

TEST_F(EdifactTest, ControlLinesShowEveryDigitOfTheirAmounts) {
  const struct {
    const char* txs;
    std::string line;
  } kCases[] = {
      {"TXS+VAT+S+17.5+100.00+17.5'",
       std::string(44, ' ') + "S        17.500        100.00        17.50       117.50"},
      {"TXS+VAT+AA+5+-3.25+0'",
       std::string(43, ' ') + "AA         5.000         -3.25         0.00        -3.25"},
      {"TXS+VAT+Z+0+12345678901234.5+1'",  // wider than the column: nothing cut
       std::string(44, ' ') +
           "Z         0.000   12345678901234.50         1.00  12345678901235.50"},
      {"TXS+VAT+S+20+1,5+1'",  // no valid amount: the invalid-sum text
       std::string(44, ' ') + "S        20.000        1,5.00         1.00   Invalid.00"},
      {"TXS+VAT+S+20+10=5+1'",  // "=" is data
       std::string(44, ' ') + "S        20.000       10=5.00         1.00   Invalid.00"},
      {"TXS+VAT+S+20+1?+2+1'",  // a released separator is data
       std::string(44, ' ') + "S        20.000        1+2.00         1.00   Invalid.00"},
      {"TXS+VAT+SSSS+20+1+1'",  // a category keeps three characters
       std::string(43, ' ') + "SSS        20.000          1.00         1.00         2.00"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.txs);
    // A TXS after a TAXCON UNH is read as control data. Only the last report line, the control
    // line, is compared.
    const std::vector<std::string> lines =
        Lines(ReportOf(std::string("UNH+1+TAXCON'\n") + c.txs + "\n"));
    ASSERT_FALSE(lines.empty());
    // A control line shows the category, the rate with three decimals, the taxable amount and the
    // VAT with two, and their sum. If either amount is not a valid number, the sum shows the
    // invalid text padded with ".00".
    EXPECT_EQ(lines.back(), c.line);
  }
}

TEST_F(EdifactTest, ControlCountLinesReadTheCountAsADecimalNumber) {
  constexpr struct {
    const char* segment;
    const char* count;
  } kCases[] = {
      {"CNT+2:1'", "1 Invoice"},
      {"CNT+2:12'", "12 Invoices"},
      {"CNT+2'", "0 Invoices"},
      {"CNT+2:ABC'", "0 Invoices"},
      {"CNT+2:007X'", "7 Invoices"},
      {"CNT+2:12345678901234567890'", "12345678901234567890 Invoices"},  // never cut
      {"DCT+1+5'", "5 Invoices"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.segment);
    // Without UNZ the report ends with what was written: the count line of the UNT.
    EXPECT_EQ(ReportOf(std::string("UNH+1+TAXCON'\n") + c.segment + "\nUNT+3+1'\n"),
              "\r\n" + std::string(41, ' ') + c.count + "\r\n");
  }
}

TEST_F(EdifactTest, HeaderTakesTheLastValuesBeforeItIsWritten) {
  // The header is written when the first TXS arrives. Up to then, each NAD and RFF overwrites the
  // one before, and the SU party after that point does not appear.
  const std::string report = ReportOf(
      "UNB+UNOA:3+A VERY LONG SENDER NAME THAT GOES ON AND ON:1+R+20240131:123456+REF'\n"
      "UNH+1+TAXCON'\n"
      "RFF+VA:GB0'\n"  // no party yet: stored nowhere
      "NAD+BY++BUYER ONE'\n"
      "RFF+VA+GB2'\n"
      "NAD+BY++BUYER TWO'\n"
      "TXS+VAT+S+20+1+1'\n"
      "NAD+SU++TOO LATE'\n");
  const std::vector<std::string> lines = Lines(report);
  ASSERT_GT(lines.size(), 20u);
  // The sender is cut to its first 35 characters, ending at "GOES O".
  EXPECT_EQ(lines[7], "Location Identity   : A VERY LONG SENDER NAME THAT GOES O" +
                          std::string(7, ' ') + "R" + std::string(34, ' '));
  EXPECT_EQ(lines[9], "Legal Name          : " + std::string(35 + 7, ' ') + "BUYER TWO" +
                          std::string(26, ' '));
  EXPECT_EQ(lines[15],
            "VAT Registration No : " + std::string(35 + 7, ' ') + "GB2" + std::string(32, ' '));
  EXPECT_EQ(lines[17],
            "Interchange Medium  : Direct Transmission                       Transmission Date:  "
            "31/01/24");
  // The UNB time 123456 shows as 12:34, hours and minutes only.
  EXPECT_EQ(lines[18], std::string(64, ' ') + "Transmission Time:  12:34");
  EXPECT_EQ(lines[25], "31/01/24" + std::string(9, ' ') + "REF" + std::string(16, ' '));
}

TEST_F(EdifactTest, TotalsListNewestCategoryKeyFirst) {
  // One invoice line per category; "a" and "AB" are not listed and share the key of "A".
  const char* kCategories[] = {"A", "AA", "AC", "AD", "B", "C", "E",
                               "G", "H",  "O",  "S",  "Z", "a", "AB"};
  std::string segments = "UNH+1+INVOIC'\nBGM+380+INV1'\nUNS+S'\n";
  for (const char* category : kCategories) {
    segments += std::string("TAX+7+VAT+++:::20+") + category + "'\nMOA+125:10'\nMOA+176:2'\n";
  }
  segments += "UNH+2+TAXCON'\nUNZ+2'\n";
  std::vector<std::string> totals;
  for (const std::string& line : Lines(ReportOf(segments))) {
    // Total lines are picked out by their 43 leading blanks. The category columns and the amounts
    // from column 52 are kept.
    if (line.size() > 45 && line.compare(0, 43, std::string(43, ' ')) == 0) {
      totals.push_back(line.substr(43, 2) + line.substr(52));
    }
  }
  // The A entry sums its three lines: 3 × 10.00 = 30.00, 3 × 2.00 = 6.00 and 36.00 gross.
  EXPECT_EQ(totals, (std::vector<std::string>{
                        " Z 20.000         10.00         2.00        12.00",
                        " S 20.000         10.00         2.00        12.00",
                        " O 20.000         10.00         2.00        12.00",
                        " H 20.000         10.00         2.00        12.00",
                        " G 20.000         10.00         2.00        12.00",
                        " E 20.000         10.00         2.00        12.00",
                        " C 20.000         10.00         2.00        12.00",
                        " B 20.000         10.00         2.00        12.00",
                        "AD 20.000         10.00         2.00        12.00",
                        "AC 20.000         10.00         2.00        12.00",
                        "AA 20.000         10.00         2.00        12.00",
                        " A 20.000         30.00         6.00        36.00",
                    }));
}

TEST_F(EdifactTest, ProcessFileReadsOneInterchangeFromTheOffset) {
  CEdifactTaxTally reader;
  std::string report = "kept";
  std::int64_t offset = 5;
  // A missing segment file returns 0 and leaves both the report and the offset as they were.
  EXPECT_EQ(reader.ProcessFile("missing", &report, &offset), 0);
  EXPECT_EQ(report, "kept");
  EXPECT_EQ(offset, 5);

  const std::string before = "UNZ+0'\n";
  const std::string interchange = "UNB+1'\nUNH+1+TAXCON'\nUNT+1+1'\nUNZ+1'\n";
  Write("segments", before + interchange + "UNB+2'\n");
  CEdifactTaxTally second;
  report.clear();
  offset = static_cast<std::int64_t>(before.size());
  EXPECT_EQ(second.ProcessFile("segments", &report, &offset), 1);
  // Reading starts at the given offset and stops just after UNZ, so the offset points at the
  // following UNB.
  EXPECT_EQ(offset, static_cast<std::int64_t>(before.size() + interchange.size()));
  EXPECT_NE(report.find("File Data:"), std::string::npos);
}

}  // namespace

}  // namespace taxtally
