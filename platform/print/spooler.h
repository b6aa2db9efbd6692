// Print destinations and print jobs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace print {

struct Destination {
  std::string name;  // "printer" or "printer/instance"
  bool is_default = false;
};

class Spooler {
 public:
  virtual ~Spooler() = default;
  // The destinations the print server offers. False with *error when it cannot be asked.
  virtual bool ListDestinations(std::vector<Destination>* destinations, std::string* error) = 0;
  // Sends `pdf` as one job named `title` to `destination`. False with *error on failure.
  virtual bool SubmitPdf(const std::string& destination, const std::string& title,
                         std::string_view pdf, std::string* error) = 0;
};

// The CUPS server the user's configuration names (CUPS_SERVER, client.conf, else the local
// scheduler), with the default destination and instances of lpoptions. Blocking; one thread.
class CupsSpooler : public Spooler {
 public:
  bool ListDestinations(std::vector<Destination>* destinations, std::string* error) override;
  bool SubmitPdf(const std::string& destination, const std::string& title, std::string_view pdf,
                 std::string* error) override;
};

}  // namespace print
