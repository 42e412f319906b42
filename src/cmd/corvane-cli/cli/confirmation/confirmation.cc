#include "cmd/corvane-cli/cli/confirmation/confirmation.h"

#include <cstdio>
#include <string>

namespace corvane::cli::confirmation {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f' || c == '\n'; }

// Whether `word` equals the lower-case ASCII `target` under simple case
// folding. Of the letters in "yes", only s has a fold partner outside ASCII:
// U+017F LATIN SMALL LETTER LONG S.
bool FoldEquals(std::string_view word, std::string_view target) {
  size_t i = 0;
  for (char t : target) {
    if (i >= word.size()) return false;
    char c = word[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == t) {
      ++i;
      continue;
    }
    if (t == 's' && word.substr(i, 2) == "\xC5\xBF") {
      i += 2;
      continue;
    }
    return false;
  }
  return i == word.size();
}

}  // namespace

bool Agrees(std::string_view line) {
  size_t begin = 0;
  while (begin < line.size() && IsBlank(line[begin])) ++begin;
  size_t end = begin;
  while (end < line.size() && !IsBlank(line[end])) ++end;
  std::string_view word = line.substr(begin, end - begin);
  return FoldEquals(word, "y") || FoldEquals(word, "yes");
}

bool Input(std::string_view question, std::FILE* in, std::FILE* out) {
  if (question.empty()) {
    std::fputs("Are you sure [y/N]: ", out);
  } else {
    std::fprintf(out, "%.*s [y/N]: ", static_cast<int>(question.size()), question.data());
  }
  std::fflush(out);

  // Only the first line counts: a line break ends the answer. Reading stops
  // one byte past the bound, so an input without end is never held whole.
  std::string answer;
  for (int c; answer.size() <= kMaxAnswerBytes && (c = std::getc(in)) != EOF && c != '\n';) {
    answer.push_back(static_cast<char>(c));
  }

  if (answer.size() <= kMaxAnswerBytes && Agrees(answer)) return true;
  std::fputs("answer is not 'y' or 'yes', aborting\n", out);
  std::fflush(out);
  return false;
}

bool Input(std::string_view question) { return Input(question, stdin, stdout); }

void Options::Declare(lib::cli::Command& cmd) {
  cmd.Flag("assume-yes", &assume_yes).Short('y').Help("Automatically answer yes for all questions.");
}

}  // namespace corvane::cli::confirmation
