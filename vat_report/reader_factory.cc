/*
 * Maps a syntax letter to a newly allocated reader: TRADACOMS for 'A', UN/EDIFACT for 'E', and
 * null for any other letter.
 */
#include "vat_report/reader_factory.h"

#include "vat_report/edifact_tax_tally.h"
#include "vat_report/tradacoms_tax_tally.h"

namespace taxtally {

std::unique_ptr<CVatDocPrint> CreateVatReader(char syntax_letter) {
  switch (syntax_letter) {
    case 'A':
      return std::make_unique<CTradacomsTaxTally>();
    case 'E':
      return std::make_unique<CEdifactTaxTally>();
    default:
      return nullptr;
  }
}

}  // namespace taxtally
