#include <cstdio>
#include <cstring>

#include "client/fabric/dataset/validation_templates.h"
#include "lib/idtype/sql_library.h"

int main(int argc, char** argv) {
  // Package set-up, in order. Templates built into the program must parse;
  // one that does not ends the process here.
  corvane::lib::idtype::SetUpSqlTemplates();
  corvane::client::fabric::dataset::SetUpValidationTemplates();

  if (argc > 1 && std::strcmp(argv[1], "version") == 0) {
    std::puts("v57.15.0");
    return 0;
  }
  return 80;
}
