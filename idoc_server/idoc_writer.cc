#include "idoc_server/idoc_writer.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "idoc_server/idoc_fields.h"
#include "idoc_server/idoc_records.h"
#include "idoc_server/packet_file.h"
#include "idoc_server/packet_store.h"
#include "idoc_server/sap_strings.h"
#include "idoc_server/settings.h"
#include "idoc_server/tid_management.h"
#include "platform/rfc_wire/bytes.h"

namespace idocharbor {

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

// Lines built one after the other into memory that is written once: fields are converted
// straight into their place, never zero-filled or copied first.
class LineBuffer {
 public:
  // Room for `bytes` in all, so that growing is rare.
  void Reserve(std::size_t bytes) {
    if (bytes + 1 > capacity_) Grow(bytes + 1);
  }
  // Appends the current row of `table` as one line: every field of `fields` up to its end row
  // (at most `max_fields`), each exactly its width, then CR LF.
  void AppendLine(RFC_TABLE_HANDLE table, const IdocFieldDef* fields, std::size_t max_fields) {
    std::size_t width = 2;
    for (std::size_t i = 0; i < max_fields && fields[i].length > 0; ++i) {
      width += static_cast<std::size_t>(fields[i].length);
    }
    // GetFieldString terminates each field after its width: one byte of room past the line.
    if (size_ + width + 1 > capacity_) Grow(std::max(capacity_ * 2, size_ + width + 1));
    char* at = data_.get() + size_;
    for (std::size_t i = 0; i < max_fields && fields[i].length > 0; ++i) {
      GetFieldString(table, fields[i].name, static_cast<unsigned>(fields[i].length), at);
      at += fields[i].length;
    }
    at[0] = '\r';
    at[1] = '\n';
    size_ += width;
  }
  char* data() const { return data_.get(); }
  std::size_t size() const { return size_; }

 private:
  void Grow(std::size_t capacity) {
    // Not zeroed, and backed by huge pages where the system has them: a packet's lines run to
    // hundreds of megabytes, and a page fault per four kilobytes would cost more than the rest.
    rfc_wire::Bytes bigger = rfc_wire::AllocateBytes(capacity, &capacity);
    if (size_ > 0) std::memcpy(bigger.get(), data_.get(), size_);
    data_ = std::move(bigger);
    capacity_ = capacity;
  }

  rfc_wire::Bytes data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// A data row that no control row claims would be lost without a word.
std::string OrphanText(std::string_view docnum) {
  return "IDoc data record with DOCNUM " + std::string(docnum) +
         " has no control record in the packet\n";
}

// The current row's DOCNUM, exactly kDocnumWidth bytes.
std::string_view ReadDocnum(RFC_TABLE_HANDLE table, char (&docnum)[kDocnumWidth + 1]) {
  docnum[0] = '\0';
  GetFieldString(table, "DOCNUM", kDocnumWidth, docnum);
  return {docnum, kDocnumWidth};
}

// A packet's lines in the order they go to the file, built with every row read once: the
// control lines in table order, and for each of them the data lines of its DOCNUM in table order.
// Lines are kept where they were built and handed to the file as pieces.
class PacketLines {
 public:
  // Reads every control row, from the current one to the last.
  void ReadControlRows(RFC_TABLE_HANDLE control, unsigned rows) {
    control_text_.Reserve(std::size_t{rows} * (kEdiDc40Width + 2));
    docnums_.reserve(std::size_t{rows} * kDocnumWidth);  // views into it stay valid
    RFC_ERROR_INFO moved{};
    for (RFC_RC row_moved = RFC_OK; row_moved == RFC_OK;
         row_moved = RfcMoveToNextRow(control, &moved)) {
      char docnum[kDocnumWidth + 1];
      const std::size_t at = docnums_.size();
      docnums_.append(ReadDocnum(control, docnum));
      const std::string_view key(docnums_.data() + at, kDocnumWidth);
      const auto [it, fresh] =
          group_of_.try_emplace(key, static_cast<std::uint32_t>(groups_.size()));
      if (fresh) groups_.push_back(Group{});
      controls_.push_back({control_text_.size(), it->second});
      control_text_.AppendLine(control, EdiDc40Fields, kMaxControlFields);
    }
  }

  // Reads every data row once, in table order, into the group of its DOCNUM. False, with the
  // DOCNUM in *orphan, at the first row whose DOCNUM no control row has.
  bool ReadDataRows(RFC_TABLE_HANDLE data, unsigned rows, std::string* orphan) {
    data_text_.Reserve(std::size_t{rows} * (kEdiDd40Width + 2));
    RFC_ERROR_INFO moved{};
    for (RFC_RC row_moved = RfcMoveToFirstRow(data, &moved); row_moved == RFC_OK;
         row_moved = RfcMoveToNextRow(data, &moved)) {
      char docnum[kDocnumWidth + 1];
      const auto it = group_of_.find(ReadDocnum(data, docnum));
      if (it == group_of_.end()) {
        orphan->assign(docnum, kDocnumWidth);
        return false;
      }
      const auto line = static_cast<std::uint32_t>(data_lines_.size());
      data_lines_.push_back({data_text_.size(), kNoLine});
      data_text_.AppendLine(data, EdiDd40Fields, kMaxDataFields);
      Group& group = groups_[it->second];
      if (group.first == kNoLine) {
        group.first = line;
      } else {
        data_lines_[group.last].next = line;
      }
      group.last = line;
    }
    return true;
  }

  // The lines in file order; pieces that follow each other in memory are joined.
  std::vector<iovec> Pieces() const {
    std::vector<iovec> pieces;
    auto add = [&pieces](const LineBuffer& text, std::size_t begin, std::size_t end) {
      char* at = text.data() + begin;
      if (!pieces.empty() &&
          static_cast<char*>(pieces.back().iov_base) + pieces.back().iov_len == at) {
        pieces.back().iov_len += end - begin;
      } else {
        pieces.push_back({at, end - begin});
      }
    };
    for (std::size_t i = 0; i < controls_.size(); ++i) {
      const std::size_t end =
          i + 1 < controls_.size() ? controls_[i + 1].offset : control_text_.size();
      add(control_text_, controls_[i].offset, end);
      for (std::uint32_t line = groups_[controls_[i].group].first; line != kNoLine;
           line = data_lines_[line].next) {
        const std::size_t line_end =
            line + 1 < data_lines_.size() ? data_lines_[line + 1].offset : data_text_.size();
        add(data_text_, data_lines_[line].offset, line_end);
      }
    }
    return pieces;
  }

 private:
  static constexpr std::uint32_t kNoLine = UINT32_MAX;
  struct Control {
    std::size_t offset;  // in control_text_
    std::uint32_t group;
  };
  struct DataLine {
    std::size_t offset;  // in data_text_
    std::uint32_t next;  // the next line of the same DOCNUM, in table order
  };
  struct Group {
    std::uint32_t first = kNoLine;
    std::uint32_t last = kNoLine;
  };

  LineBuffer control_text_;
  LineBuffer data_text_;
  std::string docnums_;  // of the control rows, back to back
  std::vector<Control> controls_;
  std::vector<DataLine> data_lines_;
  std::vector<Group> groups_;
  std::unordered_map<std::string_view, std::uint32_t> group_of_;  // DOCNUM -> group
};

std::string StoreFailureText(const StoreOutcome& out, const std::string& file_name) {
  switch (out.kind) {
    case StoreOutcome::kLockFailed:
      return "Failed to write to IDocFile " + file_name + ": " + out.reason + "\n";
    case StoreOutcome::kTidFileFailed: {
      char text[160];
      std::snprintf(text, sizeof text, "Failed to record TID %s as executed in %s, errno = %d\n",
                    current_tid, kTidFileName, out.error);
      return text;
    }
    default:
      return FileErrorText("write to", file_name, out.error);
  }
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
      char docnum[kDocnumWidth + 1];
      Fail(errorInfo, OrphanText(ReadDocnum(data, docnum)));
      return RFC_EXTERNAL_FAILURE;
    }
    printfU16(u"IDoc is empty\n");
    current_tid[0] = '\0';
    return RFC_OK;
  }

  PacketFile file = OpenPacketFile(data_file);
  if (!file.file.is_open()) {
    Fail(errorInfo, FileErrorText("open", data_file, file.error));
    return RFC_EXTERNAL_FAILURE;
  }
  archive_in_use = file.is_archive;
  unsigned control_rows = 0;
  if (RfcGetRowCount(control, &control_rows, errorInfo) != RFC_OK) return RFC_EXTERNAL_FAILURE;
  printfU16(u"CONTROL RECORD contains %d lines)\n", control_rows);

  // The whole packet is built first, each row read once, and stored in one locked step (see
  // packet_store.cc), so a failure leaves none of it in the file and a redelivery writes it
  // exactly once.
  PacketLines lines;
  unsigned data_rows = 0;
  std::string orphan;
  bool all_claimed = true;
  {
    GatheredFieldLines field_lines;
    lines.ReadControlRows(control, control_rows);
    (void)RfcGetRowCount(data, &data_rows, &moved);
    FlushFieldLines();
    printfU16(u"DATA RECORD contains (%d lines)\n", data_rows);
    all_claimed = lines.ReadDataRows(data, data_rows, &orphan);
  }
  if (!all_claimed) {
    Fail(errorInfo, OrphanText(orphan));
    return RFC_EXTERNAL_FAILURE;
  }

  const StoreOutcome stored = StorePacket(current_tid, file, lines.Pieces());
  if (stored.kind != StoreOutcome::kStored && stored.kind != StoreOutcome::kAlreadyStored) {
    Fail(errorInfo, StoreFailureText(stored, file.name));
    return RFC_EXTERNAL_FAILURE;
  }
  if (const int error = file.file.Close(); error != 0) {
    Fail(errorInfo, FileErrorText("close", file.name, error));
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

}  // namespace idocharbor
