// Runs of the TRADACOMS reader in a working directory of their own, on the fixed clock of the
// taxtally tests, alone or behind the driver.
#pragma once

#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/win/clock.h"
#include "taxtally_fixture.h"
#include "vat_report/edifact_tax_tally.h"
#include "vat_report/tradacoms_tax_tally.h"

namespace taxtally {

class TradacomsTest : public TaxtallyTest {
 protected:
  using ReaderFactory = std::function<std::unique_ptr<CVatDocPrint>(char)>;

  // A whole run of taxtally for the command line `args` (the arguments after the program's
  // name), with both readers unless `factory` makes others.
  void RunTaxtally(const std::vector<std::string>& args, ReaderFactory factory = nullptr) {
    TaxtallyEnvironment env = Environment();
    env.create_reader = [this](char letter) -> std::unique_ptr<CVatDocPrint> {
      letters_ += letter;
      if (letter == 'A') return std::make_unique<CTradacomsTaxTally>();
      return std::make_unique<CEdifactTaxTally>();
    };
    if (factory) env.create_reader = std::move(factory);
    CTAXTALLYApp app(std::move(env));
    EXPECT_FALSE(app.InitInstance(args));
  }

  static std::time_t FixedWallSeconds() {
    std::tm t = FixedTime();
    t.tm_isdst = -1;
    return std::mktime(&t);
  }

  platform::FakeClock clock_{FixedWallSeconds()};  // today is 31/01/24
  platform::ScopedClock use_clock_{&clock_};
};

}  // namespace taxtally
