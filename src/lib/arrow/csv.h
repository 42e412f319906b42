// Record batches from CSV: every column a nullable UTF-8 string named by the
// header row, fixed-size batches, and the cells "", "NULL" and "null" null.
#ifndef CORVANE_LIB_ARROW_CSV_H_
#define CORVANE_LIB_ARROW_CSV_H_

#include <memory>

#include "lib/arrow/array.h"
#include "lib/arrow/type.h"
#include "lib/errors/errors.h"
#include "lib/io/io.h"

namespace corvane::lib::arrow {

// The most a CSV record may hold, as a line of JSON Lines may
// (io::kMaxLineBuffer): its bytes as written (its line end not counted) and
// kCsvFieldRoom for each field read, the room the reader takes to mark a
// field. A longer record fails with "record on line <n>: record too long", so
// that neither input without line ends, nor one huge field, nor a line of
// nothing but delimiters fills memory.
inline constexpr size_t kMaxCsvRecordBytes = 1 << 20;
inline constexpr size_t kCsvFieldRoom = 24;

// A source of record batches with one schema.
class ArrowReader {
 public:
  virtual ~ArrowReader() = default;
  // The next batch (the caller holds it); io::ErrEOF() at the end.
  virtual errors::Result<RecordBatchPtr> Read() = 0;
  virtual SchemaPtr Schema() const = 0;
};

class CsvRecordReader;

class ArrowCSVReader final : public ArrowReader {
 public:
  explicit ArrowCSVReader(std::unique_ptr<CsvRecordReader> reader);
  ~ArrowCSVReader() override;

  // The next batch of up to the configured number of rows; io::ErrEOF() at
  // the end of the input. A malformed row, or one whose number of fields is
  // not the header's, fails the Read that reaches it, wrapped as
  // "r.reader.Err: ..."; the reader stays failed.
  errors::Result<RecordBatchPtr> Read() override;
  SchemaPtr Schema() const override;
  // Gives up the reader's buffers; Read then reports the end.
  void Release();

 private:
  std::unique_ptr<CsvRecordReader> reader_;
  SchemaPtr schema_;
};

// Reads the header row and builds the schema from it:
// one nullable UTF-8 field per header field, named exactly as written.
// Usual CSV rules: fields in double quotes may hold the delimiter, line
// breaks and doubled quotes; no comments, no trimming; empty lines are
// skipped; a record is at most kMaxCsvRecordBytes long. Failures: a read
// failure of the input wrapped with "could not fetch sample bytes from CSV
// file for schema inference", a malformed, too long or missing header (an
// empty input: io::ErrEOF()) wrapped with "csvReader.Read".
errors::Result<std::unique_ptr<ArrowCSVReader>> NewArrowCSVReader(std::unique_ptr<io::Reader> input,
                                                                  int rows_per_batch, char delimiter);

}  // namespace corvane::lib::arrow

#endif  // CORVANE_LIB_ARROW_CSV_H_
