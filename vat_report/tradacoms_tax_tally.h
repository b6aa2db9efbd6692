// The TRADACOMS reader: reads one interchange, from its STX segment through its END segment,
// out of the segment file and writes its "File Control Report": the two trading parties and
// the transmission, one line per VAT rate, the file totals and the list of the invoices or
// notes transmitted. The per-invoice data waits in a work file of the reader's own in the
// working directory (TradacomsWorkFile) until the file totals arrive.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "vat_report/segment_table.h"
#include "vat_report/tradacoms_work_file.h"
#include "vat_report/vat_doc_print.h"

namespace taxtally {

class CTradacomsTaxTally : public CVatDocPrint {
 public:
  // The work file will be made in `work_directory`.
  explicit CTradacomsTaxTally(std::string work_directory = ".")
      : work_directory_(std::move(work_directory)) {}

  // Returns -3 when the segment file cannot be opened (offset unchanged), -4 when the work
  // file cannot be created (offset unchanged), written or read back (offset past the segment
  // that needed it; the report so far stays), and 1 when the interchange's END segment or the
  // end of the segment file was reached; failure() says why for -3 and -4. The work file is
  // gone on every path.
  int ProcessFile(const std::string& segment_file, std::string* report,
                  std::int64_t* offset) override;

  // Appends the report to the report file; 0 in every case (failure() tells).
  int WriteReport(const std::string& report_file, const std::string& report) override;

 private:
  // What SDT (supplier) and CDT (customer) carry, each cut to the room the report gives it.
  struct Party {
    std::string ana_id, name, address[4], post_code, vat_number;
  };

  void StoreParty(Party* party) const;
  // TOT: the file totals, and when the type is known their lines, the invoice list from the
  // work file and a fresh start for the next group. False when the work file fails.
  bool HandleTotals(TradacomsWorkFile* work_file, std::string* report, bool type_known,
                    const std::string& type_name, std::string* latest_invoice_date,
                    std::string* latest_delivery_date);

  // The report layouts; each appends to the end of the report text.
  void WriteTradacomsHeader(std::string* report, std::string invoice_date,
                            std::string delivery_date, const std::string& type_name) const;
  void WriteRateLine(std::string* report) const;
  void WriteFileTotals(std::string* report, const std::string& type_name);
  void WriteInvoiceList(std::string* report, const std::string& type_name) const;
  void WriteInvoiceLine(std::string* report, const TradacomsWorkFile::Record& record) const;

  std::string work_directory_;
  std::string transmission_date_;
  std::string transmission_time_;
  Party supplier_;
  Party customer_;
  std::string file_version_;
  std::string file_generation_;
  std::string file_totals_[3];  // with their implied decimals inserted
  std::string vat_rate_code_;
  std::string vat_rate_;         // 3 implied decimals inserted
  std::string rate_amounts_[3];  // excluding VAT, VAT, including VAT; 2 decimals inserted
  SegmentTable m_segment;
  int invoice_count_ = 0;  // one per IRF or CRF
  int message_count_ = 0;  // invoice count + 3, set when the file totals are written
};

// Makes an amount with `decimals` implied decimals readable: leading blanks go, and a text
// without "." gets one before its last `decimals` digits, with zeros filled in on the left as
// needed ("5" with 2 gives "0.05"). A leading minus sign stays in front ("-5" gives "-0.05").
// A text that holds "." already stays as it is. Returns 0.
int InsertImpliedDecimals(std::string* text, int decimals);

// Removes every blank at the start of `text`; tabs and other characters stay.
void StripLeadingBlanks(std::string* text);

}  // namespace taxtally
