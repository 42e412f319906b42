#include "lib/arrow/csv.h"

#include <cstring>
#include <string>
#include <vector>

#include "lib/base/no_destructor.h"

namespace corvane::lib::arrow {
namespace {

constexpr size_t kBufferSize = 64 * 1024;
// A field is marked by where it ends and by a view of its text.
static_assert(kCsvFieldRoom == sizeof(size_t) + sizeof(std::string_view));

const errors::Error& ErrBareQuote() {
  return base::MadeOnce([] { return errors::New("bare \" in non-quoted-field"); });
}
const errors::Error& ErrQuote() {
  return base::MadeOnce([] { return errors::New("extraneous or missing \" in quoted-field"); });
}
const errors::Error& ErrFieldCount() { return base::MadeOnce([] { return errors::New("wrong number of fields"); }); }
const errors::Error& ErrRecordTooLong() { return base::MadeOnce([] { return errors::New("record too long"); }); }

// A malformed record, with where it was found.
class CsvParseError final : public errors::ErrorNode {
 public:
  CsvParseError(int64_t start_line, int64_t line, int64_t column, errors::Error err)
      : start_line_(start_line), line_(line), column_(column), err_(std::move(err)) {}
  std::string Message() const override {
    if (err_ == ErrFieldCount()) return fmt::format("record on line {}: {}", line_, err_.Message());
    if (err_ == ErrRecordTooLong()) return fmt::format("record on line {}: {}", start_line_, err_.Message());
    if (start_line_ != line_) {
      return fmt::format("record on line {}; parse error on line {}, column {}: {}", start_line_, line_, column_,
                         err_.Message());
    }
    return fmt::format("parse error on line {}, column {}: {}", line_, column_, err_.Message());
  }
  std::vector<errors::Error> Causes() const override { return {err_}; }

 private:
  int64_t start_line_, line_, column_;
  errors::Error err_;
};

bool IsNullText(std::string_view cell) { return cell.empty() || cell == "NULL" || cell == "null"; }

}  // namespace

// Records of CSV text over a buffered source.
class CsvRecordReader {
 public:
  CsvRecordReader(std::unique_ptr<io::Reader> source, char delimiter)
      : source_(std::move(source)), buf_(new char[kBufferSize]), delimiter_(static_cast<unsigned char>(delimiter)) {}

  // Whether the last failure came from the source rather than the text.
  bool source_failed() const { return source_failed_; }

  // Reads the next record into `fields` (views into an internal buffer,
  // valid until the next call). io::ErrEOF() when none is left.
  errors::Error ReadRecord(std::vector<std::string_view>& fields) {
    fields.clear();
    text_.clear();
    ends_.clear();
    // Empty lines are no records.
    while (true) {
      int c = Peek();
      if (c < 0) return EndOrFailure();
      if (c == '\n') {
        Take();
        NewLine();
      } else if (c == '\r' && PeekAt(1) == '\n') {
        Take();
        Take();
        NewLine();
      } else if (c == '\r' && PeekAt(1) == kEnd) {
        Take();  // a last "\r" before the end is dropped
      } else {
        break;
      }
    }
    const int64_t start_line = line_;
    record_start_ = taken_;
    // Checked before every byte that may belong to the record, and after a
    // closing quote: the line end is not counted.
    auto too_long = [start_line] {
      return errors::Error(std::make_shared<CsvParseError>(start_line, start_line, 1, ErrRecordTooLong()));
    };
    while (true) {
      bool record_done = false;
      if (Peek() == '"') {
        Take();
        while (true) {
          if (TooLong()) return too_long();
          const int c = Take();
          if (c == kFail) return EndOrFailure();
          if (c == kEnd) {
            return errors::Error(std::make_shared<CsvParseError>(start_line, line_, column_ + 1, ErrQuote()));
          }
          if (c == '"') {
            if (TooLong()) return too_long();
            const int next = Peek();
            if (next == '"') {
              Take();
              text_ += '"';
              continue;
            }
            if (next == delimiter_) {
              Take();
            } else if (next == '\n') {
              Take();
              NewLine();
              record_done = true;
            } else if (next == '\r' && (PeekAt(1) == '\n' || PeekAt(1) == kEnd)) {
              Take();
              if (Peek() == '\n') Take();
              NewLine();
              record_done = true;
            } else if (next == kEnd) {
              record_done = true;
            } else if (next == kFail) {
              return EndOrFailure();
            } else {
              return errors::Error(std::make_shared<CsvParseError>(start_line, line_, column_ + 1, ErrQuote()));
            }
            break;
          }
          if (c == '\r' && Peek() == '\n') {
            Take();
            text_ += '\n';
            NewLine();
          } else {
            text_ += static_cast<char>(c);
            if (c == '\n') NewLine();
          }
        }
      } else {
        while (true) {
          if (TooLong()) return too_long();
          const int c = Peek();
          if (c == kFail) return EndOrFailure();
          if (c == kEnd) {
            record_done = true;
            break;
          }
          if (c == delimiter_) {
            Take();
            break;
          }
          if (c == '\n') {
            Take();
            NewLine();
            record_done = true;
            break;
          }
          if (c == '\r' && (PeekAt(1) == '\n' || PeekAt(1) == kEnd)) {
            Take();
            if (Peek() == '\n') Take();
            NewLine();
            record_done = true;
            break;
          }
          if (c == '"') {
            return errors::Error(std::make_shared<CsvParseError>(start_line, line_, column_ + 1, ErrBareQuote()));
          }
          Take();
          text_ += static_cast<char>(c);
        }
      }
      ends_.push_back(text_.size());
      if (record_done) break;
    }
    last_start_line_ = start_line;
    size_t begin = 0;
    for (size_t end : ends_) {
      fields.emplace_back(text_.data() + begin, end - begin);
      begin = end;
    }
    return errors::Error();
  }

  int64_t last_start_line() const { return last_start_line_; }

 private:
  static constexpr int kEnd = -1;   // end of the source
  static constexpr int kFail = -2;  // the source failed

  // Makes at least `n` bytes available when the source has them.
  bool Fill(size_t n) {
    while (end_ - pos_ < n) {
      if (eof_ || read_err_) return false;
      if (pos_ > 0) {
        std::memmove(buf_.get(), buf_.get() + pos_, end_ - pos_);
        end_ -= pos_;
        pos_ = 0;
      }
      auto got = source_->Read(std::span<char>(buf_.get() + end_, kBufferSize - end_));
      if (!got) {
        if (io::IsEOF(got.error())) {
          eof_ = true;
        } else {
          read_err_ = got.error();
        }
        return false;
      }
      end_ += *got;
    }
    return true;
  }

  int PeekAt(size_t k) {
    if (!Fill(k + 1)) return read_err_ && end_ - pos_ <= k ? kFail : kEnd;
    return static_cast<unsigned char>(buf_[pos_ + k]);
  }
  int Peek() { return PeekAt(0); }
  int Take() {
    const int c = Peek();
    if (c >= 0) {
      ++pos_;
      ++taken_;
      ++column_;
    }
    return c;
  }
  void NewLine() {
    ++line_;
    column_ = 0;
  }
  // Whether the current record, with the fields read so far, is over
  // kMaxCsvRecordBytes.
  bool TooLong() const { return taken_ - record_start_ + ends_.size() * kCsvFieldRoom > kMaxCsvRecordBytes; }

  errors::Error EndOrFailure() {
    if (read_err_) {
      source_failed_ = true;
      return read_err_;
    }
    return io::ErrEOF();
  }

  std::unique_ptr<io::Reader> source_;
  std::unique_ptr<char[]> buf_;
  size_t pos_ = 0, end_ = 0;
  size_t taken_ = 0, record_start_ = 0;  // bytes taken in all, and before the current record
  bool eof_ = false;
  errors::Error read_err_;
  bool source_failed_ = false;
  int delimiter_;  // as an unsigned byte, like the characters read
  int64_t line_ = 1, column_ = 0, last_start_line_ = 0;
  std::string text_;
  std::vector<size_t> ends_;

 public:
  // Batch state, used by ArrowCSVReader.
  SchemaPtr schema;
  int rows_per_batch = 1;
  errors::Error failed;  // sticky: a failure or the end
  std::vector<std::string_view> fields;
};

ArrowCSVReader::ArrowCSVReader(std::unique_ptr<CsvRecordReader> reader)
    : reader_(std::move(reader)), schema_(reader_->schema) {}

ArrowCSVReader::~ArrowCSVReader() = default;

SchemaPtr ArrowCSVReader::Schema() const { return schema_; }

void ArrowCSVReader::Release() { reader_.reset(); }

errors::Result<RecordBatchPtr> ArrowCSVReader::Read() {
  if (!reader_) return errors::Fail(io::ErrEOF());
  CsvRecordReader& r = *reader_;
  if (r.failed) return errors::Fail(r.failed);

  const int num_fields = schema_->num_fields();
  std::vector<StringBuilder> columns(static_cast<size_t>(num_fields));
  for (auto& b : columns) b.Reserve(static_cast<size_t>(r.rows_per_batch));
  int64_t rows = 0;
  while (rows < r.rows_per_batch) {
    errors::Error err = r.ReadRecord(r.fields);
    if (err == io::ErrEOF()) {
      r.failed = err;
      break;
    }
    if (!err && r.fields.size() != static_cast<size_t>(num_fields)) {
      err = errors::Error(std::make_shared<CsvParseError>(r.last_start_line(), r.last_start_line(), 1,
                                                          ErrFieldCount()));
    }
    if (err) {
      r.failed = errors::Wrap(err, "r.reader.Err");
      return errors::Fail(r.failed);
    }
    for (int i = 0; i < num_fields; ++i) {
      const std::string_view cell = r.fields[static_cast<size_t>(i)];
      if (IsNullText(cell)) {
        columns[static_cast<size_t>(i)].AppendNull();
      } else {
        columns[static_cast<size_t>(i)].Append(cell);
      }
    }
    ++rows;
  }
  if (rows == 0) return errors::Fail(io::ErrEOF());
  std::vector<ArrayPtr> arrays;
  arrays.reserve(columns.size());
  for (auto& b : columns) arrays.push_back(b.Finish());
  return std::make_shared<const RecordBatch>(schema_, rows, std::move(arrays));
}

errors::Result<std::unique_ptr<ArrowCSVReader>> NewArrowCSVReader(std::unique_ptr<io::Reader> input,
                                                                  int rows_per_batch, char delimiter) {
  if (delimiter == '"' || delimiter == '\n' || delimiter == '\r' || delimiter == '\0') {
    return errors::Fail(errors::New("invalid field delimiter {:?}", delimiter));
  }
  auto reader = std::make_unique<CsvRecordReader>(std::move(input), delimiter);
  std::vector<std::string_view> header;
  if (errors::Error err = reader->ReadRecord(header)) {
    if (reader->source_failed()) {
      return errors::Fail(errors::Wrap(err, "could not fetch sample bytes from CSV file for schema inference"));
    }
    return errors::Fail(errors::Wrap(err, "csvReader.Read"));
  }
  std::vector<Field> fields;
  fields.reserve(header.size());
  for (std::string_view name : header) fields.push_back(Field{std::string(name), utf8(), true});
  reader->schema = std::make_shared<const Schema>(std::move(fields));
  reader->rows_per_batch = rows_per_batch < 1 ? 1 : rows_per_batch;
  return std::make_unique<ArrowCSVReader>(std::move(reader));
}

}  // namespace corvane::lib::arrow
