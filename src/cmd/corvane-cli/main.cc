#include <string>
#include <vector>

#include "cmd/corvane-cli/run.h"
#include "cmd/corvane-cli/setup.h"

int main(int argc, char** argv) {
  corvane::cli::SetUpPackages();
  return corvane::cli::Main(std::vector<std::string>(argv + 1, argv + argc));
}
