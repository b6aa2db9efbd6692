// taxtally with the echo reader for both syntaxes.
#include <memory>

#include "echo_reader.h"
#include "vat_report/taxtally_app.h"

int main(int argc, char** argv) {
  return taxtally::TaxtallyMain(argc, argv,
                                [](char) { return std::make_unique<taxtally::EchoReader>(); });
}
