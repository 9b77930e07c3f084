// The program's first step on its own, as the entry runs it: offers the command line's link to
// the scope's running instance and ends as the entry would (0 handed over, 1 with "Vantrel
// failed to start: …" on standard error); a first instance ends with 3. Given "--serve", a
// first instance serves links, says "serving" on standard output and ends with 3 once its
// standard input closes: a running instance whose end the test decides.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "vantrel/runtime/deep_links.hpp"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv, argv + argc);
  const vantrel::runtime::InstanceClaim claim = vantrel::runtime::forward_to_running_instance(arguments);
  const std::optional<int> code = claim.exit_code();
  if (!code) {
    if (std::ranges::find(arguments, "--serve") == arguments.end()) return 3;
    if (!claim.deep_links->serve([](std::string) {})) return 1;
    std::printf("serving\n");
    std::fflush(stdout);
    for (char byte = 0; read(STDIN_FILENO, &byte, 1) > 0;) {
    }
    return 3;
  }
  if (!claim.failure.empty()) std::fprintf(stderr, "Vantrel failed to start: %s\n", claim.failure.c_str());
  return *code;
}
