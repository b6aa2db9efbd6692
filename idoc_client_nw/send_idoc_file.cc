#include "idoc_client_nw/send_idoc_file.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "idoc_client_nw/ferry_command_line.h"
#include "idoc_client_nw/idoc_file.h"
#include "idoc_client_nw/idoc_layout.h"
#include "idoc_client_nw/idoc_rows.h"
#include "idoc_client_nw/idoc_stream.h"
#include "idoc_client_nw/send_transaction.h"
#include "idoc_server/sap_strings.h"
#include "platform/nwrfc/nwrfc.h"

namespace idocferry {

bool metadata_failed = false;

RunningDocnum::RunningDocnum(int idoc_count) {
  std::snprintf(text, sizeof text, "%016d", idoc_count);
}

namespace {

constexpr char kDefaultFunctionModule[] = "IDOC_INBOUND_ASYNCHRONOUS";

// Dump buffers: a record's copy length of any release fits, and the zeroed rest ends the text.
constexpr std::size_t kControlDumpBytes = 540;
constexpr std::size_t kDataDumpBytes = 1100;

// What a run holds until it ends, released on every path.
struct Session {
  RFC_CONNECTION_HANDLE connection = nullptr;
  RFC_FUNCTION_HANDLE function = nullptr;

  ~Session() {
    if (function != nullptr) (void)RfcDestroyFunction(function, nullptr);
    if (connection != nullptr) (void)RfcCloseConnection(connection, nullptr);
    if (client_settings.input_file != nullptr) std::fclose(client_settings.input_file);
    client_settings.input_file = nullptr;
  }
};

// Logon parameters: names are the library's, values the settings converted from UTF-8.
class LogonParameters {
 public:
  void Add(const SAP_UC* name, const char* value) {
    values_.emplace_back(Utf8ToSapUc(value));
    parameters_.push_back(RFC_CONNECTION_PARAMETER{name, values_.back().get()});
  }
  const RFC_CONNECTION_PARAMETER* data() const { return parameters_.data(); }
  unsigned size() const { return static_cast<unsigned>(parameters_.size()); }
  // Overwrites the converted values (the password among them) before they are freed.
  ~LogonParameters() {
    for (const SapUcPtr& value : values_) {
      volatile SAP_UC* p = value.get();
      while (*p != 0) *p++ = 0;
    }
  }

 private:
  std::vector<SapUcPtr> values_;
  std::vector<RFC_CONNECTION_PARAMETER> parameters_;
};

RFC_CONNECTION_HANDLE Logon(RFC_ERROR_INFO* errorInfo) {
  const ClientSettings& s = client_settings;
  LogonParameters parameters;
  parameters.Add(u"client", s.client);
  parameters.Add(u"user", s.user);
  parameters.Add(u"passwd", s.passwd);
  parameters.Add(u"lang", "EN");
  parameters.Add(s.load_balancing ? u"mshost" : u"ashost", s.sap_host);
  parameters.Add(s.load_balancing ? u"sysid" : u"sysnr", s.sap_system);
  if (s.program_id[0] != '\0') parameters.Add(u"program_id", s.program_id);
  if (s.group[0] != '\0') parameters.Add(u"group", s.group);
  return RfcOpenConnection(parameters.data(), parameters.size(), errorInfo);
}

// Ends the text of a record copied into a dump buffer (nothing, when the copy failed), as a
// zero-filled buffer would. Buffers are not zeroed up front: most runs never print them.
void EndDump(char* dump, int copy_rc, const IDocRecordKindRow& kind, int version_index) {
  dump[copy_rc == 0 ? kind.length[version_index] : 0] = '\0';
}

// "idocferry: FILE, line N" and the rest, on standard error: where a failure lies in the file.
void PrintWhere(const IDoc& idoc, const char* rest) {
  std::fflush(stdout);  // after the message it explains, also where both go to one file
  const std::int64_t line = idoc.LineNumber();
  if (line > 0) {
    std::fprintf(stderr, "idocferry: %s, line %lld%s\n", client_settings.data_file,
                 static_cast<long long>(line), rest);
  } else {
    std::fprintf(stderr, "idocferry: %s%s\n", client_settings.data_file, rest);
  }
}

// Follows the message of a read that refused its line with what was wrong there.
void ExplainRefusedLine(const IDoc& idoc) {
  char text[160];
  switch (idoc.LineFault()) {
    case IDocLineFault::kNone:
      return;
    case IDocLineFault::kNotControlRecord:
      PrintWhere(idoc, ": a control record must stand here, a line beginning \"EDI_DC\"");
      return;
    case IDocLineFault::kTooLong:
      std::snprintf(text, sizeof text, ": the line is longer than %zu bytes", kIDocMaxLineBytes);
      break;
    case IDocLineFault::kZeroByte:
      std::snprintf(text, sizeof text, ": the line holds a zero byte");
      break;
    case IDocLineFault::kTooLarge:
      std::snprintf(text, sizeof text,
                    ": the IDoc is larger than %zu MiB, from its control line to the next",
                    IDocWindowLimit() >> 20);
      break;
  }
  PrintWhere(idoc, text);
}

// Follows "Can't save DC to Table" with the line, the IDoc and the field that could not go.
void ExplainRowFault(const IDoc& idoc, int idoc_count, const RowFault& fault) {
  char text[160];
  if (fault.field == nullptr) {
    std::snprintf(text, sizeof text, " (IDoc %d): the table took no further row", idoc_count);
  } else {
    std::snprintf(text, sizeof text, " (IDoc %d), field %s: %s", idoc_count, fault.field,
                  fault.not_utf8 ? "the bytes are not UTF-8" : "the table refused the value");
  }
  PrintWhere(idoc, text);
}

bool IsBlankRecord(const char* record) {
  return record[std::strspn(record, " \t\r")] == '\0';
}

// Appends the IDoc's data records, each with the running number, behind its control row.
int LoadDataRecords(IDoc& idoc, int idoc_count, const RunningDocnum& docnum,
                    RFC_TABLE_HANDLE data_table, RFC_ERROR_INFO* errorInfo) {
  static const int docnum_row = IDoc::DataFieldIndex("DOCNUM");
  for (int read = idoc.FirstDataRecord();; read = idoc.NextDataRecord()) {
    if (read == kIDocNoDataRecords) return 0;  // the control row stands alone
    if (read < 0) {
      std::printf("Unable to Load first data segment - error %d\n", read);
      ExplainRefusedLine(idoc);
      return 1;
    }
    // A blank line (a trailing empty line, say) carries no segment: it is not a data row.
    if (!IsBlankRecord(idoc.data)) {
      int rc = idoc.SetDataField(docnum_row, docnum.text);
      if (rc != 0) {
        std::printf("Error %d setting DOCNUM in seg\n", rc);
        return 1;
      }
      char dump[kDataDumpBytes];
      rc = idoc.CopyDataRecord(dump);
      if (client_settings.verbose_level >= 3) {
        EndDump(dump, rc, IDocRecordKinds[kIDocDataKind], idoc.versionIndex);
        std::printf("EDI_DD: %s\n", dump);
      }
      if (rc != 0) {
        std::printf("Unable to fetch data segment to memory - error %d\n", rc);
        return 1;
      }
      RowFault fault;
      rc = AppendDataRow(data_table, errorInfo, idoc, &fault);
      if (rc != 0) {
        std::printf("Can't save DC to Table - %d\n", rc);
        ExplainRowFault(idoc, idoc_count, fault);
        return 1;
      }
    }
    if (read != 0) return 0;  // that record was the IDoc's last
  }
}

}  // namespace

int LoadIDocs(RFC_TABLE_HANDLE control_table, RFC_TABLE_HANDLE data_table,
              RFC_ERROR_INFO* errorInfo) {
  const ClientSettings& s = client_settings;
  static const int docnum_row = IDoc::ControlFieldIndex("DOCNUM");
  static const int serial_row = IDoc::ControlFieldIndex("SERIAL");
  IDoc idoc;
  int idoc_count = 0;
  do {
    int rc = idoc.Load(s.input_file);
    if (rc != 0) {
      std::printf("Error %d when reading %s - unable to load IDOC\n", rc, s.data_file);
      ExplainRefusedLine(idoc);
      return 1;
    }
    const RunningDocnum docnum(++idoc_count);
    rc = idoc.SetControlField(docnum_row, docnum.text);
    if (rc != 0) {
      std::printf("Error %d Setting Docnum field in EDI_DC\n", rc);
      return 1;
    }
    // Only a SERIAL the line does not reach is filled in; blanks are a value and stay.
    const auto serial = idoc.GetControlField(serial_row);
    if (!serial || serial->empty()) {
      rc = idoc.SetControlField(serial_row, docnum.text);
      if (rc != 0) {
        std::printf("Error %d Setting Serial field in EDI_DC\n", rc);
        return 1;
      }
    }
    char dump[kControlDumpBytes];
    rc = idoc.CopyControlRecord(dump);
    if (s.verbose_level >= 3) {
      EndDump(dump, rc, IDocRecordKinds[kIDocControlKind], idoc.versionIndex);
      std::printf("EDI_DC: %s\n", dump);
    }
    if (rc != 0) {
      std::printf("Can't fetch EDI_DC to memory - %d\n", rc);
      return 1;
    }
    RowFault fault;
    rc = AppendControlRow(control_table, errorInfo, idoc, &fault);
    if (rc != 0) {
      std::printf("Can't save DC to Table - %d\n", rc);
      ExplainRowFault(idoc, idoc_count, fault);
      return 1;
    }
    if (LoadDataRecords(idoc, idoc_count, docnum, data_table, errorInfo) != 0) return 1;
  } while (idoc.lastInFile == 0);
  return 0;
}

int SendIDocFile() {
  const ClientSettings& s = client_settings;
  Session session;
  RFC_ERROR_INFO errorInfo{};

  if (s.verbose_level >= 2) std::printf("Establishing Connection\n");
  session.connection = Logon(&errorInfo);
  if (session.connection == nullptr) {
    printfU16(u"Error during logon: %s\n", errorInfo.message);
    return 1;
  }
  RFC_ATTRIBUTES attributes{};
  if (RfcGetConnectionAttributes(session.connection, &attributes, nullptr) != RFC_OK) {
    printfU16(u"Failed to pull attributes from SAP destination \n");
    return 1;
  }
  printfU16(u"Successfully logged on to destination System-ID %s)\n", attributes.sysId);

  const SapUcPtr function_name(
      Utf8ToSapUc(s.function_module[0] != '\0' ? s.function_module : kDefaultFunctionModule));
  RFC_FUNCTION_DESC_HANDLE description =
      RfcGetFunctionDesc(session.connection, function_name.get(), &errorInfo);
  if (description == nullptr) {
    printfU16(u"Error getting metadata for function: %s, error: %s\n", function_name.get(),
              errorInfo.message);
    metadata_failed = true;
  }

  if (s.verbose_level >= 2) std::printf("   Allocating Tables\n");
  session.function = RfcCreateFunction(description, &errorInfo);
  if (session.function == nullptr) {
    std::printf("Error creating IDOC_INBOUND_ASYNCHRONOUS function\n");
    return 1;
  }
  RFC_TABLE_HANDLE control_table = nullptr;
  if (RfcGetTable(session.function, u"IDOC_CONTROL_REC_40", &control_table, &errorInfo) != RFC_OK) {
    std::printf("ItCreate IDOC_CONTROL Failed\n");
    return 1;
  }
  RFC_TABLE_HANDLE data_table = nullptr;
  if (RfcGetTable(session.function, u"IDOC_DATA_REC_40", &data_table, &errorInfo) != RFC_OK) {
    std::printf("ItCreate IDOC_DATA Failed\n");
    return 1;
  }
  RFC_TID tid{};
  if (RfcGetTransactionID(session.connection, tid, &errorInfo) != RFC_OK) {
    printfU16(u"Error getting a TID: %s\n", errorInfo.message);
    return 1;
  }

  if (s.verbose_level >= 2) std::printf("   Loading IDOC into RFC Tables\n");
  if (LoadIDocs(control_table, data_table, &errorInfo) != 0) return 1;

  const int rc = SendTransaction(session.connection, tid, session.function, &errorInfo);
  if (rc != 0) {
    std::printf("Failed to transmit IDoc - %s - %d\n", transmit_error_text, rc);
    return 1;
  }
  return metadata_failed ? 1 : 0;
}

}  // namespace idocferry
