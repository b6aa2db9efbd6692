/*
 * Reads one interchange of a segment file, one segment per line, from a saved offset, and builds
 * its VAT report text. ReadSegment dispatches on the three-letter tag and uses flags_ to track the
 * open message kind (TAXCON control or INVOIC), whether UNS and a TAX segment have been seen, and
 * whether the header was written. Control lines go straight into the report, after the header;
 * invoice VAT lines go into file_data_ and are summed per category in m_totals. A UNZ ending a
 * control interchange writes the totals and file data and stops reading.
 */
#include "vat_report/edifact_tax_tally.h"

#include <cerrno>

#include "vat_report/field_format.h"
#include "vat_report/segment_line_reader.h"

namespace taxtally {

namespace {

bool BeginsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// Stores at most `width` characters of `text`, as a fixed text field holds them.
void Store(std::string* field, std::string_view text, std::size_t width) {
  field->assign(text.substr(0, width));
}

// The first three characters of a segment line as one number, for dispatch on the tag.
constexpr std::uint32_t TagCode(std::string_view line) {
  // Needs at least three characters, which ReadSegment checks; "UNB" becomes 'U' << 16 | 'N' << 8
  // | 'B', and being constexpr it also forms the case labels.
  return static_cast<std::uint32_t>(static_cast<unsigned char>(line[0])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(line[1])) << 8 |
         static_cast<unsigned char>(line[2]);
}

}  // namespace

int CEdifactTaxTally::VatCategoryKey(std::string_view category) {
  static constexpr struct {
    std::string_view category;
    int key;
  } kKeys[] = {{"A", 0}, {"AA", 1}, {"AC", 3}, {"AD", 4}, {"B", 5},  {"C", 6},
               {"E", 7}, {"G", 8},  {"H", 9},  {"O", 10}, {"S", 11}, {"Z", 12}};
  // Any category not listed, including the empty one, gets key 0, the same as "A", so their totals
  // are summed under the code stored first.
  for (const auto& k : kKeys) {
    if (k.category == category) return k.key;
  }
  return 0;
}

int CEdifactTaxTally::ProcessFile(const std::string& segment_file, std::string* report,
                                  std::int64_t* offset) {
  SegmentLineReader lines;
  if (!lines.Open(segment_file, *offset)) {
    SetFailure("cannot open the segment file", errno);
    return 0;
  }
  // m_totals is not reset here; FinishInterchange empties it.
  file_data_.clear();
  m_header = Header();
  m_line = Line();
  m_invoiceCount = 0;
  flags_ = Flags();
  std::string_view line;
  while (lines.ReadLine(&line)) {
    *offset = lines.position();
    if (ReadSegment(line, report)) return 1;
  }
  // End of file without a closing UNZ still returns 1, with the report holding whatever was
  // written so far.
  return 1;
}

int CEdifactTaxTally::WriteReport(const std::string& report_file, const std::string& report) {
  return AppendReportToFile(report_file, report) ? 1 : 0;
}

bool CEdifactTaxTally::ReadSegment(std::string_view line, std::string* report) {
  if (line.size() < 3) return false;
  switch (TagCode(line)) {
    case TagCode("UNB"): {
      Split(line);
      Store(&m_header.sender, Cell(2, 0), 35);
      Store(&m_header.recipient, Cell(3, 0), 35);
      std::string text(Cell(4, 0));
      FormatDate(&text);
      Store(&m_header.date, text, 8);
      text.assign(Cell(4, 1));
      FormatTime(&text);
      Store(&m_header.time, text, 5);
      Store(&m_header.reference, Cell(5, 0), 14);
      break;
    }
    case TagCode("UNH"):
      Split(line);
      flags_.summary = false;
      flags_.tax = false;
      // An INVOIC message leaves flags_.control as it was; only TAXCON sets it and clears
      // flags_.invoice.
      if (BeginsWith(Cell(2, 0), "TAXCON")) {
        flags_.control = true;
        flags_.invoice = false;
      } else if (BeginsWith(Cell(2, 0), "INVOIC")) {
        ++m_invoiceCount;
        flags_.invoice = true;
      }
      break;
    case TagCode("BGM"):
      if (flags_.invoice) {
        Split(line);
        Store(&m_header.documentNumber, Cell(2, 0), 34);
      } else {
        m_header.documentNumber.clear();
      }
      break;
    case TagCode("RFF"):
      if (flags_.control) ReadReference(line);
      break;
    case TagCode("NAD"):
      if (flags_.control) ReadParty(line);
      break;
    case TagCode("DTM"):
      if (flags_.invoice) {
        Split(line);
        // Qualifier "3" must match exactly while "128" is a prefix; both dates keep 9 characters.
        if (Cell(1, 0) == "3") Store(&m_header.invoiceEndDate, Cell(1, 1), 9);
        if (BeginsWith(Cell(1, 0), "128")) Store(&m_header.deliveryEndDate, Cell(1, 1), 9);
      }
      break;
    case TagCode("DCT"):
      if (flags_.control) {
        Split(line);
        // DCT and CNT both set the stated count, and whichever comes later wins.
        m_header.controlCount.assign(Cell(2, 0));
      }
      break;
    case TagCode("TXS"):
      ReadTxs(line, report);
      break;
    case TagCode("CNT"):
      if (flags_.control) {
        Split(line);
        m_header.controlCount.assign(Cell(1, 1));
      }
      break;
    case TagCode("UNS"):
      flags_.summary = true;
      flags_.tax = false;
      break;
    case TagCode("TAX"):
      ReadTax(line, report);
      break;
    case TagCode("MOA"):
      ReadMoa(line, report);
      break;
    case TagCode("UNT"):
      if (flags_.control) {
        flags_.invoice = false;
        WriteInvoiceCount(report, 0);
      }
      break;
    case TagCode("UNZ"):
      if (!flags_.control) break;  // ends nothing: reading goes on into what follows
      FinishInterchange(report);
      return true;
    default:  // UNA changes nothing (the separators stay the fixed ones); others pass over
      break;
  }
  return false;
}

void CEdifactTaxTally::ReadReference(std::string_view line) {
  Split(line);
  const std::string_view qualifier = Cell(1, 0);
  if (BeginsWith(qualifier, "VA")) {
    // The VAT number comes from the qualifier's second component, or from the next element when
    // that is empty, and goes to the party of the last NAD.
    const std::string_view number = Cell(1, 1).empty() ? Cell(2, 0) : Cell(1, 1);
    if (BeginsWith(m_party, "SU")) {
      Store(&m_header.supplierVatNo, number, 35);
    } else if (BeginsWith(m_party, "BY")) {
      Store(&m_header.buyerVatNo, number, 35);
    }
  } else if (BeginsWith(qualifier, "FI")) {
    // With a reference inside the qualifier element, generation and version come from its
    // components 1 and 3; otherwise only the generation is read, from the next element.
    if (!Cell(1, 1).empty()) {
      Store(&m_header.genNo, Cell(1, 1), 35);
      Store(&m_header.verNo, Cell(1, 3), 35);
    } else {
      Store(&m_header.genNo, Cell(2, 0), 35);
    }
  } else if (BeginsWith(qualifier, "FV")) {
    Store(&m_header.verNo, Cell(2, 0), 35);
  }
}

void CEdifactTaxTally::ReadParty(std::string_view line) {
  Split(line);
  // m_party stays set for the RFF segments that follow; a party other than SU or BY still replaces
  // it, so VA references after it are dropped.
  Store(&m_party, Cell(1, 0), 7);
  std::string* name = nullptr;
  std::string* address = nullptr;
  if (BeginsWith(m_party, "SU")) {
    name = &m_header.supplierName;
    address = m_header.supplierAddress;
  } else if (BeginsWith(m_party, "BY")) {
    name = &m_header.buyerName;
    address = m_header.buyerAddress;
  } else {
    return;
  }
  Store(name, Cell(3, 0), 35);
  for (int i = 0; i < 4; ++i) Store(&address[i], Cell(3, i + 1), 35);
}

void CEdifactTaxTally::ReadTxs(std::string_view line, std::string* report) {
  if (!flags_.control && !flags_.invoice) return;
  Split(line);
  if (flags_.control) {
    WriteHeaderOnce(report);
  } else if (!BeginsWith(Cell(1, 0), "VAT")) {
    return;
  }
  m_line = Line();
  Store(&m_line.category, Cell(2, 0), 3);
  m_line.rate.assign(Cell(3, 0));
  m_line.taxable.assign(Cell(4, 0));
  m_line.vat.assign(Cell(5, 0));
  RecordLine(report, flags_.control ? 0 : 1);
}

void CEdifactTaxTally::ReadTax(std::string_view line, std::string* report) {
  flags_.tax = true;
  if (flags_.control) {
    Split(line);
    WriteHeaderOnce(report);
  } else if (flags_.invoice && flags_.summary) {
    Split(line);
    if (!BeginsWith(Cell(2, 0), "VAT")) return;
  } else {
    return;
  }
  m_line = Line();
  Store(&m_line.category, Cell(6, 0), 3);
  // The TAX segment starts a new line with category and rate; the amounts arrive later in MOA 125
  // and 176.
  m_line.rate.assign(Cell(5, 3));
}

void CEdifactTaxTally::ReadMoa(std::string_view line, std::string* report) {
  if (!flags_.tax || !(flags_.control || (flags_.invoice && flags_.summary))) return;
  Split(line);
  const std::string_view qualifier = Cell(1, 0);
  // Only MOA 176 records the line, so its taxable amount must arrive first; a 125 after it is held
  // for a later 176.
  if (BeginsWith(qualifier, "125")) {
    m_line.taxable.assign(Cell(1, 1));
  } else if (BeginsWith(qualifier, "176")) {
    m_line.vat.assign(Cell(1, 1));
    RecordLine(report, flags_.control ? 0 : 1);
  }
}

void CEdifactTaxTally::WriteHeaderOnce(std::string* report) {
  if (flags_.header) return;
  WriteEdifactHeader(report);
  flags_.header = true;
}

void CEdifactTaxTally::RecordLine(std::string* report, int target) {
  // The line total is taken from the unpadded texts before padding changes them.
  m_totalText = (Money::Parse(m_line.vat) + Money::Parse(m_line.taxable)).Format();
  PadDecimals(&m_line.rate, 3);
  PadDecimals(&m_line.taxable, 2);
  PadDecimals(&m_line.vat, 2);
  if (target == 1) {
    // Totals read each text as far as it is a number; the invalid-sum text counts 0.
    const Money taxable = Money::ParseLeading(m_line.taxable);
    const Money vat = Money::ParseLeading(m_line.vat);
    const Money total = Money::ParseLeading(m_totalText);
    const int key = VatCategoryKey(m_line.category);
    if (m_totals.Lookup(key, &m_current)) {
      m_current.taxableSum += taxable;
      m_current.vatSum += vat;
      m_current.totalSum += total;
    } else {
      m_current =
          VAT_TOTALS{m_line.category, taxable, vat, total, Money::ParseLeading(m_line.rate)};
    }
    m_totals.SetAt(key, m_current);
  }
  WriteDocumentLine(report, &file_data_, target);
}

void CEdifactTaxTally::FinishInterchange(std::string* report) {
  file_data_ += "\r\n";
  // Total lines go to file_data_ after a blank line, the whole buffer then follows the file-data
  // headings, and the totals are emptied for the next interchange.
  m_totals.ForEach([&](int, const VAT_TOTALS& entry) {
    m_current = entry;
    WriteTotalLine(report, &file_data_, m_current, 1);
  });
  WriteFileData(report, file_data_);
  m_totals.RemoveAll();
}

}  // namespace taxtally
