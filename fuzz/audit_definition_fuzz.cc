// Arbitrary bytes as a definition file: parsed by the XML document object and uploaded by the
// loader to a connection that checks every statement it gets; and the same bytes as a command
// line.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "audit_loader/command_line.h"
#include "audit_loader/msgwright.h"
#include "platform/com/connection.h"
#include "platform/ui/ui.h"

using namespace msgcatalog;  // the program pieces under test

namespace {

// Finds no row for every other update and refuses every third insert, so that every path runs;
// aborts on a statement whose placeholders and values disagree.
class CheckingConnection : public com::Connection {
 public:
  com::HRESULT Open(std::string_view, std::string_view, std::string_view) override {
    return com::S_OK;
  }
  com::HRESULT Execute(std::string_view sql, std::span<const std::string_view> values,
                       long* rows_affected) override {
    std::size_t placeholders = 0;
    for (char c : sql) placeholders += c == '?' ? 1 : 0;
    if (placeholders != values.size()) std::abort();
    *rows_affected = 1;
    if (sql.starts_with("UPDATE") && (++updates_ % 2) == 0) *rows_affected = 0;
    if (sql.starts_with("INSERT") && (++inserts_ % 3) == 0) return com::E_FAIL;
    return com::S_OK;
  }
  com::HRESULT Commit() override { return com::S_OK; }
  com::HRESULT Rollback() override { return com::S_OK; }
  const std::string& last_error() const override { return last_error_; }

 private:
  unsigned updates_ = 0;
  unsigned inserts_ = 0;
  std::string last_error_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  ui::RecordingUi recorder;
  ui::ScopedUi scoped_ui(&recorder);
  com::ScopedConnectionFactory scoped_connection(
      [] { return std::make_unique<CheckingConnection>(); });

  CMsgwright loader;
  loader.m_document = std::make_unique<com::XmlDocument>();
  (void)loader.m_document->Load(bytes);
  loader.m_connectionString = "DSN=fuzz";
  (void)loader.UploadMessages();

  CommandLineValues values;
  (void)ParseCommandLine(bytes, &values);
  return 0;
}
