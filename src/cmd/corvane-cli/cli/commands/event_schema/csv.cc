#include "cmd/corvane-cli/cli/commands/event_schema/csv.h"

#include <cerrno>
#include <cstring>
#include <string_view>

#include "cmd/corvane-cli/cli/input_file.h"
#include "lib/base/no_destructor.h"
#include "lib/unicode/unicode.h"

namespace corvane::cli::commands {
namespace {

namespace errors = lib::errors;

constexpr size_t kBufferSize = 64 * 1024;

const errors::Error& ErrBareQuote() {
  return lib::base::MadeOnce([] { return errors::New("bare \" in non-quoted-field"); });
}
const errors::Error& ErrQuote() {
  return lib::base::MadeOnce([] { return errors::New("extraneous or missing \" in quoted-field"); });
}
const errors::Error& ErrFieldCount() {
  return lib::base::MadeOnce([] { return errors::New("wrong number of fields"); });
}
const errors::Error& ErrRecordTooLong() { return lib::base::MadeOnce([] { return errors::New("record too long"); }); }

// A malformed record, with where it began and where the fault was found.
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

std::string TrimBlanks(std::string_view s) {
  constexpr std::string_view kBlanks = " \t\n\v\f\r";
  const size_t begin = s.find_first_not_of(kBlanks);
  if (begin == std::string_view::npos) return "";
  return std::string(s.substr(begin, s.find_last_not_of(kBlanks) - begin + 1));
}

}  // namespace

std::map<std::string, size_t> CsvColumns(const std::vector<std::string>& header) {
  std::map<std::string, size_t> columns;
  for (size_t i = 0; i < header.size(); ++i) columns[lib::unicode::ToLower(TrimBlanks(header[i]))] = i;
  return columns;
}

CsvRecords::CsvRecords(std::FILE* file) : file_(file), buf_(new char[kBufferSize]) {}

int CsvRecords::PeekAt(size_t k) {
  while (end_ - pos_ <= k) {
    if (eof_ || read_errno_ != 0) return read_errno_ != 0 ? kFail : kEnd;
    if (pos_ > 0) {
      std::memmove(buf_.get(), buf_.get() + pos_, end_ - pos_);
      end_ -= pos_;
      pos_ = 0;
    }
    errno = 0;
    const size_t n = std::fread(buf_.get() + end_, 1, kBufferSize - end_, file_);
    end_ += n;
    if (n == 0) {
      if (std::ferror(file_) != 0) {
        read_errno_ = errno != 0 ? errno : EIO;
      } else {
        eof_ = true;
      }
    }
  }
  return static_cast<unsigned char>(buf_[pos_ + k]);
}

int CsvRecords::Take() {
  const int c = Peek();
  if (c >= 0) {
    ++pos_;
    ++taken_;
    ++column_;
  }
  return c;
}

void CsvRecords::NewLine() {
  ++line_;
  column_ = 0;
}

errors::Error CsvRecords::EndOrFailure() const {
  if (read_errno_ != 0) return errors::New("read: {}", SystemReason(read_errno_));
  return errors::ErrEOF();
}

errors::Error CsvRecords::ParseError(int64_t start_line, errors::Error err) const {
  return errors::Error(std::make_shared<CsvParseError>(start_line, line_, column_ + 1, std::move(err)));
}

errors::Error CsvRecords::Read(std::vector<std::string>& fields) {
  fields.clear();
  if (!started_) {
    started_ = true;
    // A byte-order mark before the first record, as spreadsheets export.
    if (PeekAt(0) == 0xEF && PeekAt(1) == 0xBB && PeekAt(2) == 0xBF) pos_ += 3;
  }
  // Empty lines are no records.
  while (true) {
    const int c = Peek();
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
  std::string field;
  while (true) {
    bool record_done = false;
    field.clear();
    if (Peek() == '"') {
      Take();
      while (true) {
        if (TooLong(fields.size())) return too_long();
        const int c = Take();
        if (c == kFail) return EndOrFailure();
        if (c == kEnd) return ParseError(start_line, ErrQuote());
        if (c == '"') {
          if (TooLong(fields.size())) return too_long();
          const int next = Peek();
          if (next == '"') {
            Take();
            field += '"';
            continue;
          }
          if (next == ',') {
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
            return ParseError(start_line, ErrQuote());
          }
          break;
        }
        if (c == '\r' && Peek() == '\n') {
          Take();
          field += '\n';
          NewLine();
        } else {
          field += static_cast<char>(c);
          if (c == '\n') NewLine();
        }
      }
    } else {
      while (true) {
        if (TooLong(fields.size())) return too_long();
        const int c = Peek();
        if (c == kFail) return EndOrFailure();
        if (c == kEnd) {
          record_done = true;
          break;
        }
        if (c == ',') {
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
        if (c == '"') return ParseError(start_line, ErrBareQuote());
        Take();
        field += static_cast<char>(c);
      }
    }
    fields.push_back(field);
    if (record_done) break;
  }
  if (fields_per_record_ == 0) {
    fields_per_record_ = fields.size();
  } else if (fields.size() != fields_per_record_) {
    return errors::Error(std::make_shared<CsvParseError>(start_line, start_line, 1, ErrFieldCount()));
  }
  return errors::Error();
}

}  // namespace corvane::cli::commands
