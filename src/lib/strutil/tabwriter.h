// Aligns tab-separated cells into columns ("elastic tabstops").
//
// Text is cut into cells at '\t' (and '\v'); a line ends at '\n' or '\f'.
// Cells of one column in a block of consecutive lines get the width of the
// widest plus `padding`; the last cell of a line is not part of a column and
// is not padded. A '\f' or a line with a single cell ends the block. Text
// between 0xFF bytes is one cell piece whose tabs do not split it; the 0xFF
// bytes are written but not counted.
#ifndef CORVANE_LIB_STRUTIL_TABWRITER_H_
#define CORVANE_LIB_STRUTIL_TABWRITER_H_

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "lib/errors/errors.h"

namespace corvane::lib::strutil {

class TabWriter {
 public:
  // minwidth: least cell width, padding included; tabwidth: width of a tab
  // when padchar is '\t'; padding: added to each cell's width.
  TabWriter(std::ostream& out, int minwidth, int tabwidth, int padding, char padchar);

  void Write(std::string_view text);

  // Writes out everything buffered; fails when the stream failed.
  errors::Error Flush();

 private:
  struct Cell {
    int size = 0;   // bytes
    int width = 0;  // characters
    bool htab = false;
  };

  void Reset();
  void AddLine();
  void Append(std::string_view text);
  void UpdateWidth();
  int TerminateCell(bool htab);
  void EndEscape();
  void FlushBuffered();
  int Format(int pos, int line0, int line1);
  int WriteLines(int pos, int line0, int line1);
  void WritePadding(int textw, int cellw);

  std::ostream& out_;
  int minwidth_;
  int tabwidth_;
  int padding_;
  char padchar_;

  std::string buf_;
  int pos_ = 0;
  Cell cell_;
  bool in_escape_ = false;
  std::vector<std::vector<Cell>> lines_;
  std::vector<int> widths_;
};

}  // namespace corvane::lib::strutil

#endif  // CORVANE_LIB_STRUTIL_TABWRITER_H_
