// The layout of help text: wrapped at the terminal's width, at most 80
// columns.
#ifndef CORVANE_LIB_CLI_HELP_H_
#define CORVANE_LIB_CLI_HELP_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace corvane::lib::cli {

// Help text with every line longer than `width` columns broken at blanks (a
// word is never cut); continuation lines of an entry ("  --url <url>   Admin
// API URL ...") start under its description, those of a usage line under the
// program's name, those of other lines under their first word. Lines indented
// to the description column (30) are an entry's description: where that
// column leaves less than half the width, they start under the entry's name
// instead. A word of an entry that does not fit where its line starts goes on
// a line of its own under the entry's name; only one longer than that line
// overflows it, whole. A description line that begins with a tab or a blank
// stands as it is.
std::string WrapHelp(std::string_view text, size_t width);

// A description or further help laid out for `width` columns: the lines of a
// paragraph of prose are joined and broken again at blanks, so that a text
// written for one width reads well at another. A blank line ends a
// paragraph, and so does a line laid out by hand. Preformatted lines, those
// that begin with a tab or a blank (examples, tables), stay exactly as they
// are, tabs and all, even when wider than `width`. Lines of JSON examples
// (beginning with a bracket or brace) and those that begin a list item, an
// example command or a heading ("- ", "* ", "$ ", "# ") are not joined but
// are broken as `WrapHelp` breaks them.
std::string ReflowHelp(std::string_view text, size_t width);

// The width help is wrapped at: the terminal's (COLUMNS, else the width of
// the terminal on standard output), at most 80 columns and at least 20; 80
// when unknown.
size_t HelpWidth();

}  // namespace corvane::lib::cli

#endif  // CORVANE_LIB_CLI_HELP_H_
