#include <cups/cups.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/print/spooler.h"

namespace print {
namespace {

constexpr int kConnectTimeoutMs = 30000;

struct HttpClose {
  void operator()(http_t* http) const { httpClose(http); }
};
using Http = std::unique_ptr<http_t, HttpClose>;

// Asks only the configured server: the default connection would also browse the network for
// printers, which takes seconds and offers queues the user never set up.
Http Connect(std::string* error) {
  Http http(httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                         kConnectTimeoutMs, nullptr));
  if (!http) {
    *error =
        std::string("cannot reach the print server ") + cupsServer() + ": " + std::strerror(errno);
  }
  return http;
}

class Dests {
 public:
  ~Dests() { cupsFreeDests(count_, dests_); }
  bool Load(http_t* http, std::string* error) {
    count_ = cupsGetDests2(http, &dests_);
    if (count_ == 0 && cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE &&
        cupsLastError() != IPP_STATUS_ERROR_NOT_FOUND) {
      *error = std::string("cannot list the printers: ") + cupsLastErrorString();
      return false;
    }
    return true;
  }
  int count() const { return count_; }
  cups_dest_t* at(int i) const { return &dests_[i]; }

 private:
  int count_ = 0;
  cups_dest_t* dests_ = nullptr;
};

std::string DestName(const cups_dest_t& dest) {
  std::string name = dest.name;
  if (dest.instance != nullptr) name += std::string("/") + dest.instance;
  return name;
}

}  // namespace

bool CupsSpooler::ListDestinations(std::vector<Destination>* destinations, std::string* error) {
  destinations->clear();
  Http http = Connect(error);
  if (!http) return false;
  Dests dests;
  if (!dests.Load(http.get(), error)) return false;
  for (int i = 0; i < dests.count(); ++i) {
    destinations->push_back({DestName(*dests.at(i)), dests.at(i)->is_default != 0});
  }
  return true;
}

bool CupsSpooler::SubmitPdf(const std::string& destination, const std::string& title,
                            std::string_view pdf, std::string* error) {
  Http http = Connect(error);
  if (!http) return false;
  Dests dests;
  if (!dests.Load(http.get(), error)) return false;
  const cups_dest_t* dest = nullptr;
  for (int i = 0; i < dests.count() && dest == nullptr; ++i) {
    if (DestName(*dests.at(i)) == destination) dest = dests.at(i);
  }
  if (dest == nullptr) {
    *error = "no printer named " + destination;
    return false;
  }
  // The destination's saved options (lpoptions) go with the job, as lp sends them.
  const int job =
      cupsCreateJob(http.get(), dest->name, title.c_str(), dest->num_options, dest->options);
  if (job == 0) {
    *error = std::string("the print job was refused: ") + cupsLastErrorString();
    return false;
  }
  bool ok = cupsStartDocument(http.get(), dest->name, job, title.c_str(), CUPS_FORMAT_PDF, 1) ==
            HTTP_STATUS_CONTINUE;
  if (ok) {
    ok = cupsWriteRequestData(http.get(), pdf.data(), pdf.size()) == HTTP_STATUS_CONTINUE;
    // The document must be finished either way to read the server's answer.
    const bool finished = cupsFinishDocument(http.get(), dest->name) <= IPP_STATUS_OK_CONFLICTING;
    ok = ok && finished;
  }
  if (!ok) {
    *error = std::string("the report could not be sent to ") + destination + ": " +
             cupsLastErrorString();
    (void)cupsCancelJob2(http.get(), dest->name, job, 0);
    return false;
  }
  return true;
}

}  // namespace print
