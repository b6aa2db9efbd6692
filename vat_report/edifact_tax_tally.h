// The UN/EDIFACT reader of taxtally. From one interchange of invoice (INVOIC) messages and its
// tax control (TAXCON) message it writes a "File Control Report": the header and the "Control
// Data" block from the control message, then the "File Data" block with one line per VAT line
// of the invoices and the VAT totals per category.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "vat_report/int_key_map.h"
#include "vat_report/money.h"
#include "vat_report/segment_table.h"
#include "vat_report/vat_doc_print.h"

namespace taxtally {

// The VAT totals of one category key, summed in fixed point.
struct VAT_TOTALS {
  std::string code;  // the category text of the line that created the entry
  Money taxableSum;
  Money vatSum;
  Money totalSum;
  Money rate;  // the rate of the line that created the entry
};

class CEdifactTaxTally : public CVatDocPrint {
 public:
  // Reads from byte *offset of the segment file until a UNZ segment that follows a TAXCON
  // message, or to the end of the file, and appends the report to *report. A UNZ before any
  // TAXCON message ends nothing: reading goes on into the next interchange. *offset ends after
  // the last line read. Returns 0 only when the segment file cannot be opened (nothing else
  // happens then; failure() says why), else 1.
  int ProcessFile(const std::string& segment_file, std::string* report,
                  std::int64_t* offset) override;

  // Appends the report text to the report file (created when absent, also for an empty
  // report), every line feed as CR LF. 0 when the file cannot be opened or written, else 1.
  int WriteReport(const std::string& report_file, const std::string& report) override;

  // The totals key of a VAT category: exact, case-sensitive; 0 for any category it does not
  // list, the empty one included, so those share one entry with "A".
  static int VatCategoryKey(std::string_view category);

 private:
  // Text fields keep at most their width in characters; amounts and counts keep every digit.
  struct Header {
    std::string sender;          // 35
    std::string recipient;       // 35
    std::string date;            // 8, DD/MM/YY
    std::string time;            // 5, HH:MM
    std::string reference;       // 14
    std::string documentNumber;  // 34
    std::string supplierName;    // 35
    std::string supplierAddress[4];
    std::string supplierVatNo;  // 35
    std::string buyerName;      // 35
    std::string buyerAddress[4];
    std::string buyerVatNo;       // 35
    std::string genNo;            // 35
    std::string verNo;            // 35
    std::string controlCount;     // a count: never cut
    std::string invoiceEndDate;   // 9
    std::string deliveryEndDate;  // 9
  };
  struct Line {
    std::string category;  // 3
    std::string rate;      // amounts: never cut
    std::string taxable;
    std::string vat;
  };
  struct Flags {
    bool control = false;  // a TAXCON message began; stays on for the rest of the call
    bool invoice = false;  // inside an INVOIC message
    bool summary = false;  // past UNS in the current message
    bool tax = false;      // past a TAX segment since the last UNS or UNH
    bool header = false;   // the report header is written
  };

  // Acts on one segment line; true when it ended the interchange.
  bool ReadSegment(std::string_view line, std::string* report);
  void ReadParty(std::string_view line);      // NAD of the control message
  void ReadReference(std::string_view line);  // RFF of the control message
  void ReadTxs(std::string_view line, std::string* report);
  void ReadTax(std::string_view line, std::string* report);
  void ReadMoa(std::string_view line, std::string* report);
  void FinishInterchange(std::string* report);

  // "=" is data in these segments: only TRADACOMS puts it between the tag and the data.
  void Split(std::string_view line) { m_segment.SplitSegment(line, EqualsSign::kData); }
  std::string_view Cell(int element, int component) const {
    return m_segment.Cell(element, component);
  }

  // Sums the line's amounts into m_totalText, brings its decimals to the report form, adds it
  // to m_totals when it goes into the file data (target 1), and writes it.
  void RecordLine(std::string* report, int target);
  void WriteHeaderOnce(std::string* report);

  void WriteEdifactHeader(std::string* report);
  void WriteControlHeadings(std::string* report, int block);
  void WriteDocumentLine(std::string* report, std::string* file_data, int target);
  void WriteTotalLine(std::string* report, std::string* file_data, const VAT_TOTALS& entry,
                      int target);
  void WriteInvoiceCount(std::string* report, int which);
  void WriteFileData(std::string* report, const std::string& file_data);

  VAT_TOTALS m_current;
  IntKeyMap<VAT_TOTALS> m_totals;  // by VatCategoryKey, listed newest key first
  Header m_header;
  Line m_line;
  SegmentTable m_segment;
  std::string m_party;  // 7: the qualifier of the control message's last NAD
  std::string m_totalText;
  std::int64_t m_invoiceCount = 0;

  // Working data of one ProcessFile call.
  Flags flags_;
  std::string file_data_;
};

}  // namespace taxtally
