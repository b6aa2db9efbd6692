#include "idoc_server/idoc_writer.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "idoc_server/idoc_fields.h"
#include "idoc_server/idoc_records.h"
#include "idoc_server/packet_file.h"
#include "idoc_server/sap_strings.h"
#include "idoc_server/settings.h"
#include "idoc_server/tid_management.h"

bool archive_in_use = false;

namespace {

// The error record's message holds at most this many characters of a writer's text.
constexpr std::size_t kMessageChars = 256;
// A walk of a field table stops at its end row, and never after these many rows.
constexpr std::size_t kMaxControlFields = 40;
constexpr std::size_t kMaxDataFields = 8;

void Fail(RFC_ERROR_INFO* error, const std::string& text) {
  if (error == nullptr) return;
  error->code = RFC_EXTERNAL_FAILURE;
  SapUcPtr message(Utf8ToSapUc(text.c_str()));
  std::size_t n = 0;
  while (n < kMessageChars && message.get()[n] != 0) ++n;
  // Never leave half a surrogate pair at the cut.
  if (n == kMessageChars && message.get()[n] != 0 && message.get()[n - 1] >= 0xD800 &&
      message.get()[n - 1] <= 0xDBFF) {
    --n;
  }
  std::memcpy(error->message, message.get(), n * sizeof(SAP_UC));
  error->message[n] = 0;
}

std::string FileErrorText(const char* what, const std::string& file_name, int error_number) {
  char text[512];
  std::snprintf(text, sizeof text, "Failed to %s IDocFile %s, errno = %d\n", what,
                file_name.c_str(), error_number);
  return text;
}

// Appends the current row of `table` as one line: every field of `fields` up to its end row (at
// most `max_fields`), each exactly its width, then CR LF.
void AppendLine(RFC_TABLE_HANDLE table, const IdocFieldDef* fields, std::size_t max_fields,
                std::string* packet) {
  char value[kEdiDd40Width + 1];
  for (std::size_t i = 0; i < max_fields && fields[i].length > 0; ++i) {
    const auto width = static_cast<unsigned>(fields[i].length);
    value[0] = '\0';
    GetFieldString(table, fields[i].name, width, value);
    packet->append(value, width);
  }
  packet->append("\r\n");
}

// A data row that no control row claims would be lost without a word.
std::string OrphanText(const std::string& docnum) {
  return "IDoc data record with DOCNUM " + docnum + " has no control record in the packet\n";
}

std::string ReadDocnum(RFC_TABLE_HANDLE table) {
  char docnum[kDocnumWidth + 1] = "";
  GetFieldString(table, "DOCNUM", kDocnumWidth, docnum);
  return std::string(docnum, kDocnumWidth);
}

}  // namespace

RFC_RC WriteIDocFile(RFC_FUNCTION_HANDLE funcHandle, RFC_ERROR_INFO* errorInfo, int IDocVersion) {
  if (current_tid[0] == '\0') {
    Fail(errorInfo, "Can't execute IDocs via synchronous RFC");
    return RFC_EXTERNAL_FAILURE;
  }
  const bool release3 = IDocVersion == 3;
  RFC_TABLE_HANDLE control = nullptr;
  RFC_TABLE_HANDLE data = nullptr;
  if (RfcGetTable(funcHandle, release3 ? u"IDOC_CONTROL" : u"IDOC_CONTROL_REC_40", &control,
                  errorInfo) != RFC_OK) {
    printfU16(u"Error getting Control Record: %s", errorInfo->message);
    current_tid[0] = '\0';
    return RFC_EXTERNAL_FAILURE;
  }
  if (RfcGetTable(funcHandle, release3 ? u"IDOC_DATA" : u"IDOC_DATA_REC_40", &data, errorInfo) !=
      RFC_OK) {
    printfU16(u"Error getting Data Records: %s", errorInfo->message);
    current_tid[0] = '\0';
    return RFC_EXTERNAL_FAILURE;
  }
  RFC_ERROR_INFO moved{};  // the end of a table is no failure of the call

  if (RfcMoveToFirstRow(control, &moved) != RFC_OK) {
    if (RfcMoveToFirstRow(data, &moved) == RFC_OK) {
      Fail(errorInfo, OrphanText(ReadDocnum(data)));
      return RFC_EXTERNAL_FAILURE;
    }
    printfU16(u"IDoc is empty\n");
    current_tid[0] = '\0';
    return RFC_OK;
  }

  const PacketFile file = OpenPacketFile(data_file);
  if (file.fd < 0) {
    Fail(errorInfo, FileErrorText("open", data_file, file.error));
    return RFC_EXTERNAL_FAILURE;
  }
  archive_in_use = file.is_archive;
  unsigned control_rows = 0;
  if (RfcGetRowCount(control, &control_rows, errorInfo) != RFC_OK) {
    ::close(file.fd);
    return RFC_EXTERNAL_FAILURE;
  }
  printfU16(u"CONTROL RECORD contains %d lines)\n", control_rows);

  // The whole packet is built first and appended with one write, so a failure leaves none of
  // it in the file and a redelivery after the rollback writes it exactly once.
  std::string packet;
  std::vector<std::string> data_docnums;  // of every data row, in table order
  std::vector<bool> data_written;
  unsigned data_rows = 0;
  for (RFC_RC row_moved = RFC_OK; row_moved == RFC_OK;
       row_moved = RfcMoveToNextRow(control, &moved)) {
    const std::string docnum = ReadDocnum(control);
    AppendLine(control, EdiDc40Fields, kMaxControlFields, &packet);
    data_rows = 0;
    (void)RfcGetRowCount(data, &data_rows, &moved);
    printfU16(u"DATA RECORD contains (%d lines)\n", data_rows);
    std::size_t row = 0;
    for (RFC_RC data_moved = RfcMoveToFirstRow(data, &moved); data_moved == RFC_OK;
         data_moved = RfcMoveToNextRow(data, &moved), ++row) {
      const std::string data_docnum = ReadDocnum(data);
      if (row == data_docnums.size()) {
        data_docnums.push_back(data_docnum);
        data_written.push_back(false);
      }
      if (data_docnum == docnum) {
        AppendLine(data, EdiDd40Fields, kMaxDataFields, &packet);
        data_written[row] = true;
      }
    }
  }
  for (std::size_t row = 0; row < data_written.size(); ++row) {
    if (!data_written[row]) {
      ::close(file.fd);
      Fail(errorInfo, OrphanText(data_docnums[row]));
      return RFC_EXTERNAL_FAILURE;
    }
  }

  if (const int error = AppendPacket(file.fd, packet); error != 0) {
    ::close(file.fd);
    Fail(errorInfo, FileErrorText("write to", file.name, error));
    return RFC_EXTERNAL_FAILURE;
  }
  if (::close(file.fd) != 0) {
    Fail(errorInfo, FileErrorText("close", file.name, errno));
    return RFC_EXTERNAL_FAILURE;
  }
  std::printf("   Closed output file %s\n", file.name.c_str());
  if (verbose_level > 1) {
    std::printf("   Wrote %u EDI_DC records in IDOC file\n", control_rows);
    std::printf("   Wrote %u EDI_DD records in IDOC file\n", data_rows);
  }
  return RFC_OK;
}

RFC_RC HandleInboundIdocProcess(RFC_CONNECTION_HANDLE, RFC_FUNCTION_HANDLE funcHandle,
                                RFC_ERROR_INFO* errorInfo) {
  return WriteIDocFile(funcHandle, errorInfo, 3);
}

RFC_RC HandleIdocInboundAsynchronous(RFC_CONNECTION_HANDLE, RFC_FUNCTION_HANDLE funcHandle,
                                     RFC_ERROR_INFO* errorInfo) {
  return WriteIDocFile(funcHandle, errorInfo, 4);
}
