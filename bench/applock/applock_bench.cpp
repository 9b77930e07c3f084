// One passcode check as the unlock command runs it: the stored record read, 600,000 iterations
// of PBKDF2-HMAC-SHA256 and the record written back, on the thread that waits for it. Prints
// "name: value unit"; no figure when a check does not unlock.
#include <cstdio>

#include "vantrel/bench/timing.hpp"
#include "vantrel/common/clock.hpp"
#include "vantrel/shell/app_lock_record.hpp"

int main() {
  using namespace vantrel;
  const auto secrets = platform::make_ephemeral_secret_store();
  shell::PasscodeVerifier verifier(*secrets, system_clock());
  const bool set = verifier.change_record(
      [](const shell::AppLockStore& store) { return shell::set_app_lock_passcode(store, "8024").has_value(); });
  if (!set) {
    std::fprintf(stderr, "passcode_check_ms: not measured, the passcode could not be set\n");
    return 1;
  }
  const auto ms = bench::checked_median_ms(5, [&] {
    const auto outcome = verifier.check_passcode("8024");
    return outcome && outcome->kind == shell::PasscodeCheckOutcome::Kind::Unlocked;
  });
  return bench::print_figure("passcode_check_ms", ms, "ms") ? 0 : 1;
}
