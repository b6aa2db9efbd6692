/*
 * Builds the fixed-column text of one interchange's report. The header with both parties, the
 * control headings and the control row go straight into the report. Document lines and
 * per-category total lines go to the report or to a file-data buffer, chosen by `target`.
 * WriteFileData later adds that buffer under its own headings, followed by the counted invoices.
 * Document and total lines share the same columns, so each total sits under its documents.
 */
#include "vat_report/edifact_tax_tally.h"
#include "vat_report/field_format.h"

namespace taxtally {

// The report layout. Each function appends whole lines, each ending in CR LF; columns are
// printf's "%-W.Ps" and "%W.Ps" conversions. Amount and count columns treat their width as a
// minimum, so no digit is ever cut off.

namespace {

// As a precision, kAll lets substr keep the whole text, so the column width is only a minimum.
constexpr std::size_t kAll = std::string_view::npos;

// "%-W.Ps": at most `precision` characters of `text`, blanks on the right up to `width`.
void Left(std::string* out, std::string_view text, std::size_t width, std::size_t precision) {
  // Left(out, "abcdef", 5, 3) appends "abc" and two blanks; a text longer than the width, with
  // kAll precision, is appended whole and pushes later columns right.
  text = text.substr(0, precision);
  out->append(text);
  if (text.size() < width) out->append(width - text.size(), ' ');
}

// "%W.Ps": blanks on the left up to `width`, then at most `precision` characters of `text`.
void Right(std::string* out, std::string_view text, std::size_t width, std::size_t precision) {
  text = text.substr(0, precision);
  if (text.size() < width) out->append(width - text.size(), ' ');
  out->append(text);
}

// A count as "%d" prints it: the leading number of `text` (after white space, an optional
// sign and digits; 0 when there is none), every digit kept, leading zeros dropped.
std::string CountText(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  while (i < text.size() && text[i] == '0') ++i;
  std::size_t end = i;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
  if (end == i) return "0";
  return (negative ? "-" : "") + std::string(text.substr(i, end - i));
}

// One name-and-address line: a label of 22 characters, then the two parties' columns.
void PartyLine(std::string* out, std::string_view label, std::string_view from,
               std::string_view to) {
  // Each label given here is 22 characters and each party column is cut and padded to 35, so each
  // line is 99 characters before CR LF.
  out->append(label);
  Left(out, from, 35, 35);
  out->append(7, ' ');
  Left(out, to, 35, 35);
  out->append("\r\n");
}

}  // namespace

void CEdifactTaxTally::WriteEdifactHeader(std::string* report) {
  // A form feed separates this interchange's report from any text already in it.
  if (!report->empty()) report->append("\f");
  report->append("Subject:\r\n\r\n");
  report->append(
      "Invoice Data Interchange - File Control Report                                      Date: "
      " ");
  Right(report, TodayDate(), 8, 8);
  report->append(
      "\r\n----------------------------------------------                                      "
      "---------------\r\n\r\n");
  report->append("                      From:                                     To:\r\n\r\n");
  PartyLine(report, "Location Identity   : ", m_header.sender, m_header.recipient);
  report->append("\r\n");
  PartyLine(report, "Legal Name          : ", m_header.supplierName, m_header.buyerName);
  PartyLine(report, "Address             : ", m_header.supplierAddress[0],
            m_header.buyerAddress[0]);
  // Address slot 0 shares its line with the label; slots 1 to 3 follow under a blank label of the
  // same width.
  for (int i = 1; i < 4; ++i) {
    PartyLine(report, "                      ", m_header.supplierAddress[i],
              m_header.buyerAddress[i]);
  }
  report->append("\r\n");
  PartyLine(report, "VAT Registration No : ", m_header.supplierVatNo, m_header.buyerVatNo);
  report->append("\r\n");
  report->append(
      "Interchange Medium  : Direct Transmission                       Transmission Date:  ");
  Right(report, m_header.date, 8, 8);
  report->append("\r\n");
  report->append(63, ' ');
  report->append(" Transmission Time:  ");
  Left(report, m_header.time, 5, 5);
  report->append("\r\n\r\n");
  report->append("Control Data:\r\n\r\n");
  WriteControlHeadings(report, 0);
}

void CEdifactTaxTally::WriteControlHeadings(std::string* report, int block) {
  const bool control = block == 0;
  // Headings longer than their width, such as "Identification      " in 14 columns, print whole
  // because precision is kAll.
  Left(report, control ? "Transmission" : "Invoice", 12, kAll);
  report->append(5, ' ');
  Left(report, control ? "Identification      " : "Delivery     Invoice", 14, kAll);
  report->append("     VAT         VAT        Invoices        VAT       Invoices\r\n");
  Left(report, control ? "Date" : "End Date", 12, kAll);
  report->append(5, ' ');
  Left(report, control ? "Gen No   -   Ver No" : "End Date     Number", 15, kAll);
  report->append("     Codes       Rates      (VAT Excl)                 (VAT Inc)\r\n");
  report->append("\r\n");
  if (control) {
    Left(report, m_header.date, 10, 10);
    report->append(7, ' ');
    // Without a generation number, the interchange reference from UNB is shown, cut to 10
    // characters.
    Left(report, m_header.genNo.empty() ? m_header.reference : m_header.genNo, 10, 10);
    report->append(2, ' ');
    Right(report, m_header.verNo, 7, 7);
  } else {
    Left(report, m_header.invoiceEndDate, 10, 10);
    report->append(7, ' ');
    Left(report, m_header.deliveryEndDate, 10, 10);
    report->append(2, ' ');
    // A single blank right-aligned in 7 columns keeps this row as wide as the control row's
    // version column.
    Right(report, " ", 7, 7);
  }
  report->append("\r\n");
}

void CEdifactTaxTally::WriteDocumentLine(std::string* report, std::string* file_data, int target) {
  if (m_line.category.empty()) {
    m_line.category = "?";
    m_line.rate = "???";
  }
  // Only a copy is padded, so m_totalText keeps its unpadded form.
  std::string total = m_totalText;
  PadDecimals(&total, 2);
  std::string* out = target == 0 ? report : file_data;
  out->append(9, ' ');
  Right(out, m_header.documentNumber, 30, 30);
  out->append(4, ' ');
  Right(out, m_line.category, 2, kAll);
  out->append(7, ' ');
  Right(out, m_line.rate, 7, kAll);
  out->append(3, ' ');
  Right(out, m_line.taxable, 11, kAll);
  out->append(2, ' ');
  Right(out, m_line.vat, 11, kAll);
  out->append(2, ' ');
  Right(out, total, 11, kAll);
  out->append("\r\n");
}

void CEdifactTaxTally::WriteTotalLine(std::string* report, std::string* file_data,
                                      const VAT_TOTALS& entry, int target) {
  std::string* out = target == 0 ? report : file_data;
  // Blanks cover the 9 indent, 30 document-number and 4 gap columns of a document line, so the
  // code lands in the same column.
  out->append(9 + 30 + 4, ' ');
  Right(out, entry.code, 2, kAll);
  out->append(7, ' ');
  Right(out, entry.rate.FormatFixed(3), 7, kAll);
  out->append(3, ' ');
  Right(out, entry.taxableSum.FormatFixed(2), 11, kAll);
  out->append(2, ' ');
  Right(out, entry.vatSum.FormatFixed(2), 11, kAll);
  out->append(2, ' ');
  Right(out, entry.totalSum.FormatFixed(2), 11, kAll);
  out->append("\r\n");
}

void CEdifactTaxTally::WriteInvoiceCount(std::string* report, int which) {
  const std::string count =
      which == 0 ? CountText(m_header.controlCount) : std::to_string(m_invoiceCount);
  report->append("\r\n");
  report->append(41, ' ');
  report->append(count);
  // Only the exact text "1" takes the singular; "0" and "-1" both read "Invoices".
  report->append(count == "1" ? " Invoice\r\n" : " Invoices\r\n");
}

void CEdifactTaxTally::WriteFileData(std::string* report, const std::string& file_data) {
  report->append("\r\nFile Data:\r\n\r\n");
  WriteControlHeadings(report, 1);
  report->append(file_data);
  WriteInvoiceCount(report, 1);
}

}  // namespace taxtally
