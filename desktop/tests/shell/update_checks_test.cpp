// The automatic update check over a real state: the program's own HTTPS client against a local
// server publishing a manifest signed with the key a test build trusts, ticks on the manual clock.

#include "vantrel/shell/update_checks.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "scripted_secret_store.hpp"
#include "shell_test_support.hpp"
#include "vantrel/records/events.hpp"
#include "vantrel/testing/files.hpp"
#include "vantrel/testing/local_https_server.hpp"
#include "vantrel/testing/temp_folder.hpp"
#include "vantrel/testing/update_signer.hpp"

namespace vantrel::shell {
namespace {

#ifndef VANTREL_NO_TRANSPORT_HOOKS

// The name and payload become one string with a space between, so a test can compare the whole
// list in one step. The mutex covers only the append; the tests read the vector without it, after
// the loop has returned.
class NotedEvents final : public runtime::UiEventSink {
 public:
  void emit_event(std::string_view event, std::string payload) override {
    std::lock_guard guard(mutex);
    events.push_back(std::string(event) + " " + payload);
  }
  std::mutex mutex;
  std::vector<std::string> events;
};

class UpdateChecks : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::use_home(home_.path());
    // The services get a pointer to clock_, so the state reads the same manual time that run_loop
    // hands to the loop.
    state_ = DesktopAppState::create(home_.path() / "data", testing::services_with(secrets_, &clock_));
  }

  // Must run before the loop ticks: the manifest has to be in site_, the folder the server is
  // started on, when the check asks for it.
  void publish(const std::string& version) {
    vantrel::testing::put_text(site_.path() / "desktop-manifest.json",
                               signed_manifest_json(vantrel::testing::TestSigner::test_build_key(), version, "Notes.",
                                                    {vantrel::testing::PublishedArtifact{
                                                        "linux-x86_64", "https://updates.vantrel.test/releases/v.tar.gz",
                                                        "the build", {}}}));
  }

  // Runs the loop for `ticks` checks on the manual clock.
  void run_loop(int ticks) {
    // The condition is true exactly `ticks` times: with 2 it sees 2, then 1, then 0 and ends the
    // loop. It holds `left` by reference, which works because the loop runs on this thread and
    // returns before `left` goes away.
    runtime::UpdateCheckLoop loop =
        update_check_loop(state_, "2.3.2", [this] { ++tray_refreshes_; }, events_);
    int left = ticks;
    loop.keep_running = [&left] { return left-- > 0; };
    runtime::auto_update_check_loop(loop, clock_);
  }

  ManualClock clock_;
  vantrel::testing::TempFolder home_{"vantrel-update-checks"};
  vantrel::testing::TempFolder site_{"vantrel-site"};
  std::shared_ptr<testing::ScriptedSecretStore> secrets_ = std::make_shared<testing::ScriptedSecretStore>();
  std::shared_ptr<DesktopAppState> state_;
  std::shared_ptr<NotedEvents> events_ = std::make_shared<NotedEvents>();
  std::atomic<int> tray_refreshes_{0};
};

TEST_F(UpdateChecks, AVerifiedNewVersionIsCachedAndShownAfterTwelveSeconds) {
  publish("2.4.0");
  vantrel::testing::LocalHttpsServer server(60, site_.path());
  ASSERT_TRUE(server.running());
  // Read before the loop runs, because the loop's waits move this same clock; taken afterwards,
  // the difference of 12 would be lost.
  const std::int64_t started = clock_.unix_seconds_whole();
  run_loop(1);
  const auto cached = state_->update_check.get();
  ASSERT_TRUE(cached);
  EXPECT_EQ(cached->status, updater::UpdateStatusKind::Available) << cached->message;
  EXPECT_TRUE(cached->verified_signature);
  EXPECT_EQ(state_->update_checked_at_unix.get(), started + 12) << "the first check comes 12 s after the start";
  EXPECT_EQ(tray_refreshes_.load(), 1);
  EXPECT_EQ(events_->events, std::vector<std::string>{"vantrel://runtime-state-changed {}"});
}

TEST_F(UpdateChecks, OtherOutcomesOnlyUpdateTheCacheAndTheSettingIsReadEachTick) {
  // The same version that run_loop passes as the running one, so the check succeeds and finds
  // nothing newer.
  publish("2.3.2");
  vantrel::testing::LocalHttpsServer server(60, site_.path());
  ASSERT_TRUE(server.running());
  const std::int64_t started = clock_.unix_seconds_whole();
  run_loop(2);
  ASSERT_TRUE(state_->update_check.get());
  EXPECT_EQ(state_->update_check.get()->status, updater::UpdateStatusKind::UpToDate);
  // Two ticks add 12 s and then 6 × 3600 = 21600 s, so the cached time is that of the second
  // check, 21612 s after the start.
  EXPECT_EQ(state_->update_checked_at_unix.get(), started + 12 + 21600) << "the next check 6 hours later";
  EXPECT_EQ(tray_refreshes_.load(), 0);
  EXPECT_TRUE(events_->events.empty());

  state_->settings.write([](DesktopSettings& s) { s.auto_check_updates = false; });
  // The cache still holds the result of the earlier ticks; without clearing it, the last
  // expectation could not tell an old result from a new check.
  state_->update_check.set(std::nullopt);
  run_loop(2);
  EXPECT_FALSE(state_->update_check.get()) << "turned off, no check is made";
}

#endif

}  // namespace
}  // namespace vantrel::shell
