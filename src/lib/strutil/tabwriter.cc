#include "lib/strutil/tabwriter.h"

#include "lib/unicode/unicode.h"

namespace corvane::lib::strutil {
namespace {
constexpr char kEscape = '\xff';
}

TabWriter::TabWriter(std::ostream& out, int minwidth, int tabwidth, int padding, char padchar)
    : out_(out), minwidth_(minwidth), tabwidth_(tabwidth), padding_(padding), padchar_(padchar) {
  Reset();
}

void TabWriter::Reset() {
  buf_.clear();
  pos_ = 0;
  cell_ = Cell();
  in_escape_ = false;
  lines_.clear();
  widths_.clear();
  AddLine();
}

void TabWriter::AddLine() { lines_.emplace_back(); }

void TabWriter::Append(std::string_view text) {
  buf_.append(text);
  cell_.size += static_cast<int>(text.size());
}

void TabWriter::UpdateWidth() {
  cell_.width += static_cast<int>(unicode::RuneCount(std::string_view(buf_).substr(pos_)));
  pos_ = static_cast<int>(buf_.size());
}

int TabWriter::TerminateCell(bool htab) {
  cell_.htab = htab;
  lines_.back().push_back(cell_);
  cell_ = Cell();
  return static_cast<int>(lines_.back().size());
}

void TabWriter::EndEscape() {
  UpdateWidth();
  cell_.width -= 2;  // the two 0xFF bytes take no room
  pos_ = static_cast<int>(buf_.size());
  in_escape_ = false;
}

void TabWriter::Write(std::string_view text) {
  size_t n = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char ch = text[i];
    if (!in_escape_) {
      switch (ch) {
        case '\t':
        case '\v':
        case '\n':
        case '\f': {
          Append(text.substr(n, i - n));
          UpdateWidth();
          n = i + 1;
          int ncells = TerminateCell(ch == '\t');
          if (ch == '\n' || ch == '\f') {
            AddLine();
            // A single-cell line cannot affect later columns, so the block
            // so far can be written out.
            if (ch == '\f' || ncells == 1) FlushBuffered();
          }
          break;
        }
        case kEscape:
          Append(text.substr(n, i - n));
          UpdateWidth();
          n = i;
          in_escape_ = true;
          break;
        default:
          break;
      }
    } else if (ch == kEscape) {
      Append(text.substr(n, i + 1 - n));
      n = i + 1;
      EndEscape();
    }
  }
  Append(text.substr(n));
}

errors::Error TabWriter::Flush() {
  FlushBuffered();
  out_.flush();
  if (!out_) return errors::New("tabwriter: write failed");
  return errors::Error();
}

void TabWriter::FlushBuffered() {
  if (cell_.size > 0) {
    if (in_escape_) EndEscape();  // an unfinished escape ends here
    TerminateCell(false);
  }
  Format(0, 0, static_cast<int>(lines_.size()));
  Reset();
}

void TabWriter::WritePadding(int textw, int cellw) {
  if (padchar_ == '\t') {
    if (tabwidth_ == 0) return;  // tabs have no width: no padding possible
    cellw = (cellw + tabwidth_ - 1) / tabwidth_ * tabwidth_;
    int n = cellw - textw;
    out_ << std::string((n + tabwidth_ - 1) / tabwidth_, '\t');
    return;
  }
  if (cellw > textw) out_ << std::string(cellw - textw, padchar_);
}

int TabWriter::WriteLines(int pos, int line0, int line1) {
  for (int i = line0; i < line1; ++i) {
    const std::vector<Cell>& line = lines_[i];
    for (size_t j = 0; j < line.size(); ++j) {
      const Cell& c = line[j];
      if (c.size > 0) {
        out_.write(buf_.data() + pos, c.size);
        pos += c.size;
      }
      if (j < widths_.size()) WritePadding(c.width, widths_[j]);
    }
    if (i + 1 == static_cast<int>(lines_.size())) {
      // The last buffered line has no newline yet: write what it holds.
      out_.write(buf_.data() + pos, cell_.size);
      pos += cell_.size;
    } else {
      out_ << '\n';
    }
  }
  return pos;
}

int TabWriter::Format(int pos, int line0, int line1) {
  size_t column = widths_.size();
  for (int cur = line0; cur < line1; ++cur) {
    if (column + 1 >= lines_[cur].size()) continue;
    // This line has a cell in this column (its last cell never counts):
    // write the lines before the block, then size the block's column.
    pos = WriteLines(pos, line0, cur);
    line0 = cur;
    int width = minwidth_;
    for (; cur < line1; ++cur) {
      const std::vector<Cell>& line = lines_[cur];
      if (column + 1 >= line.size()) break;
      width = std::max(width, line[column].width + padding_);
    }
    widths_.push_back(width);
    pos = Format(pos, line0, cur);
    widths_.pop_back();
    line0 = cur;
  }
  return WriteLines(pos, line0, line1);
}

}  // namespace corvane::lib::strutil
