// taxtally: prints VAT control reports of TRADACOMS and UN/EDIFACT invoice interchanges, or
// appends them to a report file.
//   taxtally /P input
//   taxtally /F report input
#include "vat_report/reader_factory.h"
#include "vat_report/taxtally_app.h"

int main(int argc, char** argv) {
  return taxtally::TaxtallyMain(argc, argv, taxtally::CreateVatReader);
}
