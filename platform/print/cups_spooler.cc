#include <cups/cups.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "platform/print/spooler.h"

namespace print {
namespace {

constexpr int kConnectTimeoutMs = 30000;
constexpr int kProbeTimeoutMs = 5000;  // only to learn why the connection failed

struct HttpClose {
  void operator()(http_t* http) const { httpClose(http); }
};
using Http = std::unique_ptr<http_t, HttpClose>;

// Why no connection to `server` at `port` can be made now: the errno of the first address that
// refused or failed, ETIMEDOUT when none answered within `timeout_ms`, 0 when one accepts after
// all. CUPS cannot tell: when every address fails at once it reports "Host is down", whatever
// the cause, and closing its half-made connection leaves EBADF in errno.
int ConnectFailure(const std::string& server, int port, int timeout_ms) {
  const std::string service = std::to_string(port);
  http_addrlist_t* addresses = httpAddrGetList(server.c_str(), AF_UNSPEC, service.c_str());
  int failure = addresses == nullptr ? EHOSTUNREACH : 0;
  bool timed_out = false;
  for (http_addrlist_t* a = addresses; a != nullptr && failure == 0; a = a->next) {
    const int fd =
        ::socket(httpAddrFamily(&a->addr), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      failure = errno;
      break;
    }
    int error = ::connect(fd, &a->addr.addr, static_cast<socklen_t>(httpAddrLength(&a->addr))) == 0
                    ? 0
                    : errno;
    if (error == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      const int ready = ::poll(&p, 1, timeout_ms);
      socklen_t size = sizeof error;
      if (ready <= 0 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) {
        error = ready == 0 ? ETIMEDOUT : errno;
      }
    }
    ::close(fd);
    if (error == 0) {
      httpAddrFreeList(addresses);
      return 0;
    }
    if (error == ETIMEDOUT) {
      timed_out = true;  // another address may still say more
    } else {
      failure = error;
    }
  }
  httpAddrFreeList(addresses);
  return failure != 0 ? failure : timed_out ? ETIMEDOUT : 0;
}

// Asks only the configured server: the default connection would also browse the network for
// printers, which takes seconds and offers queues the user never set up.
Http Connect(std::string* error) {
  const std::string server = cupsServer();
  const int port = ippPort();
  const auto fail = [&](const std::string& why) {
    *error = "cannot reach the print server " + server + ": " + why;
    return Http();
  };
  // Made without connecting and connected here, so that the connection's own error is at hand.
  Http http(
      httpConnect2(server.c_str(), port, nullptr, AF_UNSPEC, cupsEncryption(), 1, 0, nullptr));
  if (!http) return fail(cupsLastErrorString());  // the name does not resolve
  if (httpReconnect2(http.get(), kConnectTimeoutMs, nullptr) == 0) return http;
  int cause = httpError(http.get());
  if (cause != ETIMEDOUT) {
    const int probed = ConnectFailure(server, port, kProbeTimeoutMs);
    if (probed != 0) cause = probed;
  }
  return fail(std::strerror(cause));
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
