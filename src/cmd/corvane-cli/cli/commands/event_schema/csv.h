// Records of a CSV file, read one at a time, for the value configurations of
// event properties.
//
// The usual rules: fields are separated by commas; a field in double quotes
// may hold commas, line breaks and doubled quotes (one quote each); blanks
// around fields are kept; empty lines are skipped; "\r\n" ends a line like
// "\n". Every record must have as many fields as the first one. A UTF-8
// byte-order mark at the start is skipped. A record holds at most
// kMaxRecordBytes: its bytes as written (its line end not counted), and for
// each field read the room the field takes besides its text, so that a file
// without line ends ("/dev/zero"), one huge field or a line of nothing but
// commas fails at the bound.
//
//   CsvRecords csv(file);
//   std::vector<std::string> fields;
//   while (!(err = csv.Read(fields))) { ... }
//   if (errors::Is(err, errors::ErrEOF())) { /* the end */ }
#ifndef CORVANE_CMD_CORVANE_CLI_CLI_COMMANDS_EVENT_SCHEMA_CSV_H_
#define CORVANE_CMD_CORVANE_CLI_CLI_COMMANDS_EVENT_SCHEMA_CSV_H_

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "lib/errors/errors.h"

namespace corvane::cli::commands {

class CsvRecords {
 public:
  // The bound of a record. A configuration larger than a stream message's
  // 1 MiB share travels alone, so a record may be larger than that too: up
  // to the 4 MiB of the largest message a gRPC server takes by default.
  static constexpr size_t kMaxRecordBytes = 4 << 20;

  // Reads `file` from its current position; the caller keeps it open.
  explicit CsvRecords(std::FILE* file);

  // The next record's fields. errors::ErrEOF() when no record is left; a
  // malformed record fails with where it was found ("parse error on line 2,
  // column 4: bare \" in non-quoted-field", "record on line 3: wrong number of
  // fields", "record on line 1: record too long"), a failed read with the
  // system's reason.
  lib::errors::Error Read(std::vector<std::string>& fields);

 private:
  static constexpr int kEnd = -1;   // end of the file
  static constexpr int kFail = -2;  // the read failed

  int PeekAt(size_t k);
  int Peek() { return PeekAt(0); }
  int Take();
  // Whether the current record, with `fields` fields read so far, is over
  // kMaxRecordBytes.
  bool TooLong(size_t fields) const {
    return taken_ - record_start_ + fields * sizeof(std::string) > kMaxRecordBytes;
  }
  void NewLine();
  lib::errors::Error EndOrFailure() const;
  lib::errors::Error ParseError(int64_t start_line, lib::errors::Error err) const;

  std::FILE* file_;
  std::unique_ptr<char[]> buf_;
  size_t pos_ = 0, end_ = 0;
  size_t taken_ = 0, record_start_ = 0;  // bytes taken in all, and before the current record
  bool eof_ = false;
  int read_errno_ = 0;
  int64_t line_ = 1, column_ = 0;
  size_t fields_per_record_ = 0;  // 0 until the first record
  bool started_ = false;          // the byte-order mark was looked for
};

// The column of each name of a header record, the names trimmed of
// surrounding blanks and lower-cased; a name given twice has its last column.
std::map<std::string, size_t> CsvColumns(const std::vector<std::string>& header);

}  // namespace corvane::cli::commands

#endif  // CORVANE_CMD_CORVANE_CLI_CLI_COMMANDS_EVENT_SCHEMA_CSV_H_
