#include "lib/cli/help.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>

namespace corvane::lib::cli {
namespace {

// Columns taken by a line: one per character (UTF-8 continuation bytes add none).
size_t Columns(std::string_view s) {
  return static_cast<size_t>(std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// The byte offset of the column `col` in `s` (the end when it is shorter).
size_t OffsetOfColumn(std::string_view s, size_t col) {
  size_t seen = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if ((s[i] & 0xC0) == 0x80) continue;
    if (seen == col) return i;
    ++seen;
  }
  return s.size();
}

// Entries start at this column; their descriptions at the second one, on
// the entry's line or, when the name is wider, on a line of their own.
constexpr size_t kEntryColumn = 2;
constexpr size_t kDescriptionColumn = 30;

// Where continuation lines of `line` start: under its description when the
// line is an entry ("  --name <value>   Description ..."), else under its
// first word.
size_t HangingIndent(std::string_view line, size_t width) {
  // A usage line continues under the program's name.
  constexpr std::string_view kUsage = "Usage: ";
  if (line.starts_with(kUsage)) return kUsage.size();
  size_t lead = line.find_first_not_of(' ');
  if (lead == std::string_view::npos) return 0;
  size_t gap = line.find("  ", lead);
  if (gap != std::string_view::npos) {
    size_t desc = line.find_first_not_of(' ', gap);
    if (desc != std::string_view::npos && Columns(line.substr(0, desc)) <= width / 2) {
      return Columns(line.substr(0, desc));
    }
  }
  // An entry whose name fills the name column has one blank before its
  // description, which starts at the column all entries share.
  if (lead == kEntryColumn && line.size() > kDescriptionColumn && line[kDescriptionColumn - 1] == ' ' &&
      line[kDescriptionColumn] != ' ' && line[kDescriptionColumn - 2] != ' ' && kDescriptionColumn <= width / 2) {
    return kDescriptionColumn;
  }
  return std::min(lead, width / 2);
}

// Appends `text` at column `col` and ends the line.
void AppendAt(size_t col, std::string_view text, std::string& out) {
  out.append(col, ' ');
  out.append(text);
  out += '\n';
}

// Appends `line` broken into pieces of at most `width` columns at blanks;
// pieces after the first are indented by `indent`. A word is never cut: one
// that does not fit where its piece starts goes on a line of its own at
// `fallback` when it fits there (pass npos for none), else it overflows its
// line.
void WrapLine(std::string_view line, size_t width, size_t indent, size_t fallback, std::string& out) {
  if (Columns(line) <= width) {
    out.append(line);
    out += '\n';
    return;
  }
  size_t col = line.find_first_not_of(' ');
  if (col == std::string_view::npos) {
    out += '\n';
    return;
  }
  std::string_view rest = line.substr(col);
  while (!rest.empty()) {
    size_t room = width > col ? width - col : 0;
    if (Columns(rest) <= room) {
      AppendAt(col, rest, out);
      break;
    }
    // Break at the last blank that fits, else after the word that does
    // not fit.
    size_t take = rest.rfind(' ', OffsetOfColumn(rest, room));
    if (take == std::string_view::npos) {
      take = std::min(rest.find(' '), rest.size());
      std::string_view word = rest.substr(0, take);
      if (fallback < col && fallback <= width && Columns(word) <= width - fallback) col = fallback;
    }
    std::string_view piece = rest.substr(0, take);
    while (!piece.empty() && piece.back() == ' ') piece.remove_suffix(1);
    AppendAt(col, piece, out);
    rest.remove_prefix(take);
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    col = indent;
  }
}

// Whether `line` is preformatted: it begins with a tab or a blank (an
// example, a table, the continuation of a list item).
bool Preformatted(std::string_view line) { return line.front() == '\t' || line.front() == ' '; }

// Whether `line` is laid out by hand without being preformatted: a line of a
// JSON example, or the start of a list item, an example command or a heading.
bool LaidOutByHand(std::string_view line) {
  if (std::string_view("{}[]").find(line.front()) != std::string_view::npos) return true;
  for (std::string_view marker : {"- ", "* ", "$ ", "# "}) {
    if (line.starts_with(marker)) return true;
  }
  return false;
}

}  // namespace

std::string ReflowHelp(std::string_view text, size_t width) {
  std::string out;
  std::string paragraph;  // the prose lines read so far, joined by blanks
  auto end_paragraph = [&]() {
    if (paragraph.empty()) return;
    WrapLine(paragraph, width, 0, std::string_view::npos, out);
    paragraph.clear();
  };
  const bool final_newline = text.ends_with('\n');
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    if (line.empty() || Preformatted(line)) {
      end_paragraph();
      out.append(line);
      out += '\n';
      continue;
    }
    if (LaidOutByHand(line)) {
      end_paragraph();
      WrapLine(line, width, HangingIndent(line, width), std::string_view::npos, out);
      continue;
    }
    while (!paragraph.empty() && paragraph.back() == ' ') paragraph.pop_back();
    if (!paragraph.empty()) paragraph += ' ';
    paragraph.append(line);
  }
  end_paragraph();
  if (!final_newline && !out.empty()) out.pop_back();
  return out;
}

std::string WrapHelp(std::string_view text, size_t width) {
  std::string out;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    const size_t lead = line.find_first_not_of(' ');
    if (lead == std::string_view::npos || lead < kDescriptionColumn) {
      // A word of an entry that does not fit where the entry's lines start
      // goes under its name.
      WrapLine(line, width, HangingIndent(line, width), lead == kEntryColumn ? kEntryColumn : std::string_view::npos,
               out);
    } else {
      // A line of a description. Where the description column leaves too
      // little room, the description starts under the entry's name, as its
      // continuation lines do.
      std::string moved;
      if (kDescriptionColumn > width / 2) {
        moved = std::string(kEntryColumn, ' ');
        moved.append(line.substr(kDescriptionColumn));
        line = moved;
      }
      if (lead > kDescriptionColumn || line[line.find_first_not_of(' ')] == '\t') {
        // One that begins with a tab or a blank stands as it is.
        out.append(line);
        out += '\n';
      } else {
        WrapLine(line, width, moved.empty() ? HangingIndent(line, width) : kEntryColumn, kEntryColumn, out);
      }
    }
    if (nl == std::string_view::npos) out.pop_back();  // the text had no final newline
  }
  return out;
}

size_t HelpWidth() {
  constexpr size_t kMaxWidth = 80;
  constexpr size_t kMinWidth = 20;
  size_t width = kMaxWidth;
  if (const char* columns = std::getenv("COLUMNS"); columns != nullptr && *columns != '\0') {
    size_t n = 0;
    std::string_view text(columns);
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec == std::errc() && end == text.data() + text.size() && n > 0) width = n;
  } else if (winsize ws{}; isatty(STDOUT_FILENO) && ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) {
    width = ws.ws_col;
  }
  return std::clamp(width, kMinWidth, kMaxWidth);
}

}  // namespace corvane::lib::cli
