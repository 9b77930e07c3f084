// Boots the shell's state as the program does, from the environment, and prints what came of
// the archive: "open", or the recovery mode and reason, or the bootstrap error.
#include <cstdio>

#include "vantrel/shell/app_state.hpp"

int main() {
  auto state = vantrel::shell::bootstrap_desktop_state();
  if (!state) {
    std::printf("error: %s\n", state.error().c_str());
    return 1;
  }
  if (const auto failure = (*state)->archive_failure.get()) {
    std::printf("closed: %s: %s\n", std::string(vantrel::shell::database_recovery_mode_name(failure->mode)).c_str(),
                failure->reason.c_str());
  } else {
    std::printf("open\n");
  }
  return 0;
}
