// The work file: where the TRADACOMS reader keeps one record per invoice or note until the file
// totals arrive and the list of invoices is written. Each reader makes a new one of its own in
// the working directory that has no name (CreateUnnamedFile), so concurrent runs never share
// one, no file of the user's is touched, and none is left behind however the run ends.
//
// A record is written in two steps, through a text stream (every "\n" goes out as "\r\n"):
//   at IRF or CRF  characters  1 to 17  the number, left-aligned, cut to 17
//                             18 to 25  the date in DD/MM/YY form, right-aligned, cut to 8
//   at TLR or CTR             26 to 55  three trailer values as they stand, each right-aligned
//                                       in 10 characters, then "\r\n" (so CR CR LF on disk)
// The parts line up only when every IRF or CRF is followed by its TLR or CTR before the next
// one; the file keeps whatever order the segments came in.
//
// Amounts never lose digits: when one of the three values is longer than 10 characters, all
// three of that record are written right-aligned in the width of the longest, and reading gets
// that width back from the length of the value part (three equal fields longer than 30).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/files/file_system.h"

namespace taxtally {

class TradacomsWorkFile {
 public:
  struct Record {
    std::string number, date, values[3];
  };

  // The file will be made in `directory`.
  explicit TradacomsWorkFile(std::string directory = ".") : directory_(std::move(directory)) {}
  TradacomsWorkFile(const TradacomsWorkFile&) = delete;
  TradacomsWorkFile& operator=(const TradacomsWorkFile&) = delete;
  ~TradacomsWorkFile() { Remove(); }

  // Makes a new, empty file (dropping one made before). Returns 0 or an errno value.
  int Create();

  // The first part of a record: number and date. Returns 0 or an errno value.
  int AppendNumberAndDate(std::string_view number, std::string_view date);
  // The second part: the three trailer values and the record's end. Returns 0 or an errno.
  int AppendValues(std::string_view value1, std::string_view value2, std::string_view value3);

  // Every record written since Create or Restart, in order: one per line as a text stream
  // reads it back, without its line end. Returns 0 or an errno value.
  int ReadRecords(std::vector<Record>* records);

  // Empties the file for the next group of invoices. Returns 0 or an errno value.
  int Restart();

  // Closes the file, which deletes it.
  void Remove();

  // The fields of one record as read back (without its line end); a field that lies wholly or
  // partly past the end of the record reads empty or cut short.
  static Record ParseRecord(std::string_view record);

  const std::string& directory() const { return directory_; }
  int fd() const { return file_.fd(); }  // -1 before Create; for looking at the bytes as written

 private:
  int WriteText(std::string_view text);

  std::string directory_;
  platform::File file_;
};

}  // namespace taxtally
