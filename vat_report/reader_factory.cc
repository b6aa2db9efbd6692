#include "vat_report/reader_factory.h"

std::unique_ptr<CVatDocPrint> CreateVatReader(char syntax_letter) {
  switch (syntax_letter) {
    case 'A':  // TRADACOMS: no reader built in yet
      return nullptr;
    case 'E':  // UN/EDIFACT: no reader built in yet
      return nullptr;
    default:
      return nullptr;
  }
}
