/*
 * Builds the File Control Report text from a TRADACOMS segment file. ProcessFile reads segments
 * from a saved offset, splits each recognised one into m_segment and keeps its cells in members,
 * while IRF/CRF numbers and dates and TLR/CTR values go to a work file. Once an MHD has named a
 * known type, the first VRS of a group writes the header, and each VRS adds a rate line. TOT
 * writes the totals and lists the work file's records, then empties the work file for the next
 * group. The Write helpers append to the report string through Appendf, which measures its output
 * before writing it.
 */
#include "vat_report/tradacoms_tax_tally.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "vat_report/field_format.h"
#include "vat_report/segment_line_reader.h"

namespace taxtally {

namespace {

// The room the report gives each text; longer texts are cut. Amounts, rates and the file's
// generation and version numbers are never cut.
constexpr std::size_t kAnaIdChars = 13;
constexpr std::size_t kNameChars = 40;
constexpr std::size_t kAddressChars = 35;
constexpr std::size_t kPostCodeChars = 8;
constexpr std::size_t kVatNumberChars = 15;

// The floor for the latest-date searches: a date cell replaces it only if it sorts after it as a
// string, and HandleTotals puts it back after each listed group.
constexpr char kNoDate[] = "000000";

// The rule under the file totals; its leading line break ends the line before it.
constexpr char kTotalsRule[] =
    "\r\n                                                       ~~~~~~~~~~~    ~~~~~~~~~~~    "
    "~~~~~~~~~~~\r\n";

// Appends printf-style output. A first vsnprintf with no buffer measures it, the string grows by
// that plus one byte for the terminator vsnprintf writes, then shrinks back. The va_copy is needed
// because the measuring call consumes args. Nothing is appended when the output is empty or
// formatting fails (n <= 0).
__attribute__((format(printf, 2, 3))) void Appendf(std::string* out, const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  if (n > 0) {
    const std::size_t at = out->size();
    out->resize(at + static_cast<std::size_t>(n) + 1);
    std::vsnprintf(out->data() + at, static_cast<std::size_t>(n) + 1, format, again);
    out->resize(at + static_cast<std::size_t>(n));
  }
  va_end(again);
}

// Texts no longer than room are kept whole.
std::string Cut(std::string_view text, std::size_t room) {
  return std::string(text.substr(0, room));
}

// Of the names ProcessFile sets, only "Invoice" starts with 'I'; "Credit" and "Debit" select the
// note layouts.
bool IsInvoice(const std::string& type_name) {
  return !type_name.empty() && type_name[0] == 'I';
}

}  // namespace

// An all-blank text gives npos, which is capped to its size, so the whole text is erased.
void StripLeadingBlanks(std::string* text) {
  text->erase(0, std::min(text->find_first_not_of(' '), text->size()));
}

// Traced: "  1750" with 2 becomes "1750", then "17.50"; "" with 2 is padded to "00" and becomes
// "0.00"; "17500" with 3 gives "17.500". With decimals of 0 or less the "." goes at the end, so
// "5" gives "5.".
int InsertImpliedDecimals(std::string* text, int decimals) {
  StripLeadingBlanks(text);
  if (text->find('.') != std::string::npos) return 0;
  const bool negative = !text->empty() && (*text)[0] == '-';
  if (negative) text->erase(0, 1);
  const std::size_t n = decimals > 0 ? static_cast<std::size_t>(decimals) : 0;
  if (text->size() < n) text->insert(0, n - text->size(), '0');
  text->insert(text->size() - n, 1, '.');
  if ((*text)[0] == '.') text->insert(0, 1, '0');
  if (negative) text->insert(0, 1, '-');
  return 0;
}

// The result of AppendReportToFile is dropped, so callers always get 0.
int CTradacomsTaxTally::WriteReport(const std::string& report_file, const std::string& report) {
  (void)AppendReportToFile(report_file, report);
  return 0;
}

// Reads the segment last split into m_segment, so SDT or CDT must have been split just before.
// Address lines are the first four parts of element 3 and the post code is its fifth. The VAT
// number comes from element 4's first part, or from its second when the first is empty.
void CTradacomsTaxTally::StoreParty(Party* party) const {
  party->ana_id = Cut(m_segment.Cell(1, 0), kAnaIdChars);
  party->name = Cut(m_segment.Cell(2, 0), kNameChars);
  for (int i = 0; i < 4; ++i) party->address[i] = Cut(m_segment.Cell(3, i), kAddressChars);
  party->post_code = Cut(m_segment.Cell(3, 4), kPostCodeChars);
  const std::string_view vat =
      m_segment.Cell(4, 0).empty() ? m_segment.Cell(4, 1) : m_segment.Cell(4, 0);
  party->vat_number = Cut(vat, kVatNumberChars);
}

int CTradacomsTaxTally::ProcessFile(const std::string& segment_file, std::string* report,
                                    std::int64_t* offset) {
  std::string latest_invoice_date = kNoDate;
  std::string latest_delivery_date = kNoDate;
  bool type_known = false;
  std::string type_name;
  int headers_written = 0;

  // Cleared first so any failure read after this call belongs to it.
  failure_.clear();
  SegmentLineReader lines;
  if (!lines.Open(segment_file, *offset)) {
    SetFailure("cannot open the segment file", errno);
    return -3;
  }
  TradacomsWorkFile work_file(work_directory_);  // gone on every way out
  if (const int error = work_file.Create(); error != 0) {
    SetFailure("cannot create the work file", error);
    return -4;
  }
  // Reset only after both opens succeed, so an early -3 or -4 leaves the previous call's data in
  // place.
  invoice_count_ = message_count_ = 0;
  transmission_date_.clear();
  transmission_time_.clear();
  supplier_ = customer_ = Party();
  file_version_.clear();
  file_generation_.clear();
  for (std::string& total : file_totals_) total.clear();
  vat_rate_code_.clear();
  vat_rate_.clear();
  for (std::string& amount : rate_amounts_) amount.clear();

  std::string_view line;
  while (lines.ReadLine(&line)) {
    *offset = lines.position();
    const std::string_view tag = line.substr(0, 3);
    if (tag == "END") break;  // also ENDX and the like

    if (tag == "STX") {
      m_segment.SplitSegment(line);
      transmission_date_ = m_segment.Cell(4, 0);
      FormatDate(&transmission_date_);
      transmission_time_ = m_segment.Cell(4, 1);
      FormatTime(&transmission_time_);
      // Each interchange must name its type again in an MHD before rate lines and lists are
      // written for it.
      type_known = false;
    }
    if (tag == "MHD") {
      m_segment.SplitSegment(line);
      const std::string_view type = m_segment.Cell(2, 0).substr(0, 3);
      // An MHD of any other type changes nothing, so a type known from before stays in force.
      const char* name = type == "INV"   ? "Invoice"
                         : type == "CRE" ? "Credit"
                         : type == "DEB" ? "Debit"
                                         : nullptr;
      if (name != nullptr) {
        type_name = name;
        type_known = true;
      }
    }
    if (tag == "SDT") {
      m_segment.SplitSegment(line);
      StoreParty(&supplier_);
    }
    if (tag == "CDT") {
      m_segment.SplitSegment(line);
      StoreParty(&customer_);
    }
    if (tag == "FIL") {
      m_segment.SplitSegment(line);
      file_generation_ = m_segment.Cell(1, 0);
      file_version_ = m_segment.Cell(2, 0);
    }
    if (tag == "IRF" || tag == "CRF") {
      m_segment.SplitSegment(line);
      std::string date(m_segment.Cell(2, 0));
      // Compared as raw text before FormatDate rewrites it, so the latest is chosen by the string
      // order of the cell as sent.
      if (date > latest_invoice_date) latest_invoice_date = date;
      FormatDate(&date);
      if (const int error = work_file.AppendNumberAndDate(m_segment.Cell(1, 0), date); error != 0) {
        SetFailure("cannot write the work file", error);
        return -4;
      }
      ++invoice_count_;
    }
    if (tag == "ODD") {
      m_segment.SplitSegment(line);
      const std::string_view date = m_segment.Cell(3, 1);
      // The delivery date is element 3's second part, compared by the same string order.
      if (date > latest_delivery_date) latest_delivery_date = date;
    }
    if (tag == "TLR" || tag == "CTR") {
      m_segment.SplitSegment(line);
      // TLR and CTR carry the same three values at different elements: TLR at 9, 10 and 12, CTR at
      // 7, 8 and 10. The element after the second value is skipped.
      const int first = tag == "TLR" ? 9 : 7;
      if (const int error = work_file.AppendValues(
              m_segment.Cell(first, 0), m_segment.Cell(first + 1, 0), m_segment.Cell(first + 3, 0));
          error != 0) {
        SetFailure("cannot write the work file", error);
        return -4;
      }
    }
    if (tag == "VRS") {
      // Written once per group, at its first VRS, using the latest dates seen so far; TOT resets
      // headers_written for the next group. Without a known type neither the header nor the rate
      // line is written, yet the rate is still stored.
      if (type_known && headers_written == 0) {
        WriteTradacomsHeader(report, latest_invoice_date, latest_delivery_date, type_name);
        ++headers_written;
      }
      m_segment.SplitSegment(line);
      vat_rate_code_ = m_segment.Cell(2, 0).substr(0, 1);
      vat_rate_ = m_segment.Cell(3, 0);
      // The rate carries three implied decimals and the amounts carry two.
      InsertImpliedDecimals(&vat_rate_, 3);
      const int cells[3] = {5, 6, 8};
      for (int i = 0; i < 3; ++i) {
        rate_amounts_[i] = m_segment.Cell(cells[i], 0);
        InsertImpliedDecimals(&rate_amounts_[i], 2);
      }
      if (type_known) WriteRateLine(report);
    }
    if (tag == "TOT") {
      m_segment.SplitSegment(line);
      if (!HandleTotals(&work_file, report, type_known, type_name, &latest_invoice_date,
                        &latest_delivery_date)) {
        return -4;
      }
      // Reached only when HandleTotals succeeded.
      headers_written = 0;
    }
  }
  // Both END and the end of the segment file finish here with 1; records of a group with no TOT
  // are never listed before the work file goes.
  return 1;
}

bool CTradacomsTaxTally::HandleTotals(TradacomsWorkFile* work_file, std::string* report,
                                      bool type_known, const std::string& type_name,
                                      std::string* latest_invoice_date,
                                      std::string* latest_delivery_date) {
  // The totals sit at elements 2, 3 and 5 of TOT, and they are stored even when the type is
  // unknown.
  const int cells[3] = {2, 3, 5};
  for (int i = 0; i < 3; ++i) {
    file_totals_[i] = m_segment.Cell(cells[i], 0);
    InsertImpliedDecimals(&file_totals_[i], 2);
  }
  // Because this returns before the resets below, the records, the counts and the latest dates all
  // carry over into the next TOT's list.
  if (!type_known) return true;  // the invoices stay in the work file
  WriteFileTotals(report, type_name);
  WriteInvoiceList(report, type_name);
  std::vector<TradacomsWorkFile::Record> records;
  // On failure the report keeps the totals and list heading already appended.
  if (const int error = work_file->ReadRecords(&records); error != 0) {
    SetFailure("cannot read the work file back", error);
    return false;
  }
  for (const TradacomsWorkFile::Record& record : records) WriteInvoiceLine(report, record);
  *latest_invoice_date = kNoDate;
  *latest_delivery_date = kNoDate;
  // Emptied only after every record is written, so the next group starts its list from an empty
  // file.
  if (const int error = work_file->Restart(); error != 0) {
    SetFailure("cannot empty the work file", error);
    return false;
  }
  invoice_count_ = message_count_ = 0;
  return true;
}

// The dates come by value because FormatDate rewrites them for printing only. A form feed puts
// each header after the first on a new page. The %6.6s fields pad or cut the type name to six
// characters, so "Debit" prints as "Debit " in the width "Credit" fills.
void CTradacomsTaxTally::WriteTradacomsHeader(std::string* report, std::string invoice_date,
                                              std::string delivery_date,
                                              const std::string& type_name) const {
  const bool invoice = IsInvoice(type_name);
  const std::string report_date = TodayDate();
  const char* type = type_name.c_str();

  if (!report->empty()) report->append("\f");
  if (invoice) {
    Appendf(report,
            "Report No ANA001               Invoice Data Exchange - File Control Report     "
            "Report Date %s\r\n",
            report_date.c_str());
    report->append(
        "~~~~~~~~~~~~~~~~               ~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~     "
        "~~~~~~~~~~~~~~~~~~~~\r\n");
  } else {
    Appendf(report,
            "Report No ANA001            %6.6s Note Data Exchange - File Control Report    "
            "Report Date %s\r\n",
            type, report_date.c_str());
    report->append(
        "~~~~~~~~~~~~~~~~            ~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~    "
        "~~~~~~~~~~~~~~~~~~~~\r\n");
  }
  report->append("                      From :                                    To :\r\n");
  report->append("                      ~~~~~~                                    ~~~~\r\n");
  Appendf(report, "ANA ID/Location     : %-13.13s%29s%-13.13s\r\n", supplier_.ana_id.c_str(), " ",
          customer_.ana_id.c_str());
  report->append("\r\n");
  Appendf(report, "Legal Name          : %-40.40s  %-40.40s\r\n", supplier_.name.c_str(),
          customer_.name.c_str());
  Appendf(report, "Address             : %-35.35s       %-35.35s\r\n", supplier_.address[0].c_str(),
          customer_.address[0].c_str());
  for (int i = 1; i < 4; ++i) {
    Appendf(report, "                      %-35.35s       %-35.35s\r\n",
            supplier_.address[i].c_str(), customer_.address[i].c_str());
  }
  Appendf(report, "                      %-9.9s %30s  %-9.9s\r\n", supplier_.post_code.c_str(), " ",
          customer_.post_code.c_str());
  report->append("\r\n");
  Appendf(report, "VAT registration No : %s                                 %s\r\n\r\n",
          supplier_.vat_number.c_str(), customer_.vat_number.c_str());
  Appendf(report,
          "Interchange Medium  : Direct Transmission                       Transmission Date : "
          "%8.8s\r\n",
          transmission_date_.c_str());
  Appendf(report, "%63s Transmission Time : %8.8s\r\n\r\n", " ", transmission_time_.c_str());
  report->append("File Details and Control Totals :\r\n\r\n");
  if (invoice) {
    report->append(
        "Invoice   Delivery                   VAT  VAT Rate     Invcs Cost       Total       "
        "Invoices Cost\r\n");
    report->append(
        "End Date  End Date  Gen No  Ver No   Code              (Excl VAT)        VAT          "
        "(Inc VAT)\r\n");
  } else {
    // The first heading names the note type ("Credit", "Debit ").
    Appendf(report,
            "%-6.6s                               VAT  VAT Rate     %6.6s Amt       Total        "
            "%6.6s Amt\r\n",
            type, type, type);
    report->append(
        "End Date            Gen No  Ver No   Code              (Excl VAT)        VAT          "
        "(Inc VAT)\r\n");
  }
  FormatDate(&invoice_date);
  FormatDate(&delivery_date);
  // A delivery date that formats as 00/00/00 prints as blanks.
  if (delivery_date == "00/00/00") delivery_date.clear();
  Appendf(report, "%8.8s  %8.8s  ", invoice_date.c_str(), delivery_date.c_str());
  // Generation and version numbers are right-aligned in four columns and, with plain %s, never
  // cut.
  Appendf(report, " %4s   %4s\r\n", file_generation_.c_str(), file_version_.c_str());
}

// The 37 blanks put the code under the Code heading, and an empty code prints as a blank. The rate
// and amounts are right-aligned but not cut, so long ones push the later columns right.
void CTradacomsTaxTally::WriteRateLine(std::string* report) const {
  const char code = vat_rate_code_.empty() ? ' ' : vat_rate_code_[0];
  Appendf(report, "%37s %c    %7s     %11s    %11s    %11s\r\n", " ", code, vat_rate_.c_str(),
          rate_amounts_[0].c_str(), rate_amounts_[1].c_str(), rate_amounts_[2].c_str());
}

// Sets message_count_ to invoice_count_ plus 3, so 2 IRFs give 5 Messages. The totals line has no
// line break of its own; the second kTotalsRule's leading CR LF ends it.
void CTradacomsTaxTally::WriteFileTotals(std::string* report, const std::string& type_name) {
  message_count_ = invoice_count_ + 3;
  report->append(kTotalsRule);
  if (IsInvoice(type_name)) {
    Appendf(report, "FILE TOTALS : %5d Invoices   %5d Messages", invoice_count_, message_count_);
  } else {
    Appendf(report, "FILE TOTALS : %5d %6.6ss   %5d Messages", invoice_count_, type_name.c_str(),
            message_count_);
  }
  Appendf(report, "       %14s %14s %14s", file_totals_[0].c_str(), file_totals_[1].c_str(),
          file_totals_[2].c_str());
  report->append(kTotalsRule);
}

// Writes only headings. WriteInvoiceLine adds one row per work-file record under the 17-, 8- and
// three 11-character columns that the last rule marks.
void CTradacomsTaxTally::WriteInvoiceList(std::string* report, const std::string& type_name) const {
  report->append("\r\n\r\n");
  if (IsInvoice(type_name)) {
    report->append("\tInvoices Transmitted\r\n");
    report->append("\t~~~~~~~~~~~~~~~~~~~~\r\n");
    report->append("\tInvoice Number     Date      Total Amt    VAT Amount   Total Amt\r\n");
  } else {
    Appendf(report, "\t%6.6s Notes Transmitted\r\n", type_name.c_str());
    report->append("\t~~~~~~~~~~~~~~~~~~~~~~~~\r\n");
    Appendf(report, "\t%6.6s Note Numbr   Date      Total Amt    VAT Amount   Total Amt\r\n",
            type_name.c_str());
  }
  report->append("\t~~~~~~~~~~~~~~~~~  ~~~~~~~~  ~~~~~~~~~~~  ~~~~~~~~~~~  ~~~~~~~~~~~\r\n");
}

// The values are copied before their two implied decimals go in, so the record stays as read, and
// the blanks that pad them in the work file are stripped there. The number and date are cut to 17
// and 8 characters; the values are not.
void CTradacomsTaxTally::WriteInvoiceLine(std::string* report,
                                          const TradacomsWorkFile::Record& record) const {
  std::string values[3];
  for (int i = 0; i < 3; ++i) {
    values[i] = record.values[i];
    InsertImpliedDecimals(&values[i], 2);
  }
  Appendf(report, "\t%-17.17s  %-8.8s  %11s  %11s  %11s\r\n", record.number.c_str(),
          record.date.c_str(), values[0].c_str(), values[1].c_str(), values[2].c_str());
}

}  // namespace taxtally
