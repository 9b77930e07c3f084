// A second start in miniature: offers a link to the scope's running instance and says by its
// exit code what happened (0 handed over, 3 first instance, 4 hand-off failed, 1 error).
// With "--serve" it becomes the first instance with a server and waits to be killed.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "vantrel/common/clock.hpp"
#include "vantrel/platform/system.hpp"

int main(int argc, char** argv) {
  using vantrel::platform::SingleInstanceClaim;
  if (argc < 3) return 1;
  const std::string scope = argv[1];
  const std::string link = argv[2];
  const bool serve = argc > 3 && std::string(argv[3]) == "--serve";
  auto claim = vantrel::platform::acquire_single_instance(vantrel::platform::ipc_scope_of(scope), link,
                                                          vantrel::system_clock());
  if (!claim) {
    std::fprintf(stderr, "%s\n", claim.error().message.c_str());
    return 1;
  }
  switch (claim->outcome) {
    case SingleInstanceClaim::Outcome::HandedOver: return 0;
    case SingleInstanceClaim::Outcome::HandOffFailed:
      std::fprintf(stderr, "%s\n", claim->failure.message.c_str());
      return 4;
    case SingleInstanceClaim::Outcome::FirstInstance: break;
  }
  if (!serve) return 3;
  auto server = vantrel::platform::DeepLinkServer::start(vantrel::platform::ipc_scope_of(scope), claim->lock,
                                                         [](std::string) {});
  if (!server) return 1;
  std::printf("serving\n");
  std::fflush(stdout);
  pause();
  return 0;
}
