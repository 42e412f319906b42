#include "lib/cleanroom/db/db.h"

#include "lib/base/no_destructor.h"
#include "lib/util/util.h"

namespace corvane::lib::cleanroom::db {

const std::map<std::string, std::string>& AwsCleanroomTable() {
  static const base::NoDestructor<std::map<std::string, std::string>> table({
      {"partnership", "corvane-aws-collaboration"},
      {"partner slug", ""},
      {"environment", util::Environment()},
  });
  return *table;
}

const errors::Error& ErrInvalidAwsCleanroomConfiguration() {
  return base::MadeOnce([] { return errors::New("invalid aws cleanroom configuration"); });
}

const errors::Error& ErrTooMuchInformationLeakage() {
  return base::MadeOnce([] { return errors::New("too much information leakage"); });
}

gotemplate::Template MustParse(gotemplate::Template t, std::string_view text) {
  const size_t begin = text.find_first_not_of(" \t\r\n");
  const size_t end = text.find_last_not_of(" \t\r\n");
  text = begin == std::string_view::npos ? std::string_view() : text.substr(begin, end - begin + 1);
  return gotemplate::Must(t.Parse(text));
}

}  // namespace corvane::lib::cleanroom::db
