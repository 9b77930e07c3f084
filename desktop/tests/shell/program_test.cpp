/*
 * Runs the whole program from start-up to exit code with the window system, secret store, runtime
 * platform and background loops replaced by fakes. A test queues steps, and the fake host runs
 * them inside its loop, where the live state and host can be inspected and the loop ended. What a
 * step sees is copied to locals and checked once the run has returned. Start-up claims the single
 * instance first, then opens the display, builds the state and creates the window, and the failure
 * table checks where each refusal stops that chain. Self-test runs, chosen by environment
 * variables, follow a path of their own with a trace file and a watchdog.
 */
#include "vantrel/shell/program.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fake_host.hpp"
#include "live_runtime_fakes.hpp"
#include "scripted_secret_store.hpp"
#include "shell_test_support.hpp"
#include "vantrel/archive/writes.hpp"
#include "vantrel/shell/settings.hpp"
#include "vantrel/shell/app_lock_record.hpp"
#include "vantrel/testing/environment.hpp"
#include "vantrel/testing/files.hpp"
#include "vantrel/testing/temp_folder.hpp"

namespace vantrel::shell {
namespace {
namespace fs = std::filesystem;
using Calls = std::vector<std::string>;
using vantrel::testing::ScopedVariable;

// run_desktop_app over the fake window system: the test's steps run inside the loop, each when
// the UI thread has nothing left to do, and copy out what the test checks afterwards.
class Program : public ::testing::Test {
 protected:
  void SetUp() override { testing::use_home(home_.path()); }
  // Destroying a std::thread that is still joinable ends the process, so each task is joined here,
  // before the members its work may use go away.
  void TearDown() override {
    std::lock_guard lock(blocking_mutex_);
    for (std::thread& task : blocking_tasks_) task.join();
  }

  // Puts an App Lock record into the secret store. It has to be called before run(), because the
  // state is built from that store during start-up.
  void enable_app_lock() {
    AppLockConfigurationV2 record;
    record.method = AppLockMethod::Biometric;
    secrets_->put_text(kAppLockService, kAppLockAccount, serialize_app_lock_configuration(record));
  }

  // Builds the fakes for one start. The closures hold the fixture's this pointer, count calls and
  // keep what they are given, so the result must not outlive the fixture. A test can replace
  // single entries before passing it to run().
  ProgramServices services() {
    ProgramServices services;
    // Each start is the first instance, and serves no links.
    services.forward_to_running_instance = [](std::span<const std::string>) { return runtime::InstanceClaim{}; };
    services.open_display = [this]() -> Result<void, std::string> {
      ++displays_opened_;
      if (no_display_) return fail(std::string("no X display: set DISPLAY to a running X server"));
      return {};
    };
    services.bootstrap_state = [this]() -> Result<std::shared_ptr<DesktopAppState>, std::string> {
      ++bootstraps_;
      // The fixture keeps a share of the state, so it can still be inspected after the program has
      // let go of it.
      state_ = DesktopAppState::create(root(), testing::services_with(secrets_));
      return state_;
    };
    services.create_host = [this](const context::AppContext&) -> Result<std::unique_ptr<ProgramHost>, std::string> {
      auto host = std::make_unique<testing::FakeHost>();
      // The steps move into the host here, so they have to be queued before the run, and a second
      // run needs new ones.
      host->script = std::move(steps_);
      // The program owns the host and destroys it, so this plain pointer is good only inside a
      // step.
      host_ = host.get();
      return std::unique_ptr<ProgramHost>(std::move(host));
    };
    services.command_bridge = [](std::shared_ptr<ShellApp>) {
      return [](std::string, std::function<void(std::string)> reply) { reply("{}"); };
    };
    services.run_blocking = [this](std::string, std::function<void()> work) {
      // Counted before the thread starts, so a step that has the work's result is sure to see the
      // count too.
      ++blocking_runs_;
      std::lock_guard lock(blocking_mutex_);
      // Each piece of work gets a real thread, so it truly runs beside the UI thread as it would
      // on a pool.
      blocking_tasks_.emplace_back(std::move(work));
    };
    services.icon_for_app = [](std::string_view) { return std::optional<std::vector<std::uint8_t>>({0x89, 'P'}); };
    services.runtime_platform = [this] {
      ++runtime_starts_;
      return testing::quiet_runtime_platform(backend_, home_.path() / "bin" / "vantrel-desktop");
    };
    services.loops.install_channel = [this] {
      updater::InstallChannel channel;
      channel.store_managed = store_managed_;
      return channel;
    };
    // The loop is stored and not run. Tests call its functions themselves, without waiting for a
    // timer.
    services.loops.start_update_check = [this](runtime::UpdateCheckLoop loop, Clock&) {
      update_loops_.push_back(std::move(loop));
    };
    // The two closures are kept so that a test can let the watchdog fire when it wants.
    services.loops.start_watchdog = [this](Clock&, std::function<void(std::string_view)> append_marker,
                                           std::function<void(int)> exit) {
      ++watchdogs_;
      watchdog_marker_ = std::move(append_marker);
      watchdog_exit_ = std::move(exit);
    };
    return services;
  }

  Result<int, StartupFailure> run(ProgramServices with) { return run_desktop_app({"vantrel-desktop"}, std::move(with)); }
  // Runs with the unchanged fakes. A start-up failure is recorded with its text and turned into
  // -100, a code no test expects.
  int run() {
    auto code = run(services());
    EXPECT_TRUE(code) << code.error().line;
    return code ? *code : -100;
  }
  fs::path root() const { return home_.path() / "root"; }

  vantrel::testing::TempFolder home_{"vantrel-program"};
  std::shared_ptr<testing::ScriptedSecretStore> secrets_ = std::make_shared<testing::ScriptedSecretStore>();
  std::shared_ptr<DesktopAppState> state_;
  std::deque<std::function<void()>> steps_;
  testing::FakeHost* host_ = nullptr;  // while the loop runs
  std::shared_ptr<testing::NotingCaptureBackend> backend_ = std::make_shared<testing::NotingCaptureBackend>();
  bool runtime_ran_ = false;  // seen by a step
  bool no_display_ = false;
  bool store_managed_ = false;
  std::vector<runtime::UpdateCheckLoop> update_loops_;
  int watchdogs_ = 0;
  std::function<void(std::string_view)> watchdog_marker_;
  std::function<void(int)> watchdog_exit_;
  int displays_opened_ = 0;
  int bootstraps_ = 0;
  int runtime_starts_ = 0;
  std::atomic<int> blocking_runs_{0};
  std::mutex blocking_mutex_;
  std::vector<std::thread> blocking_tasks_;
};

TEST_F(Program, StartsUpInOrderAndEndsFromTheTraysQuitItem) {
  Calls calls;
  std::vector<std::string> schemes;
  std::size_t menus = 0;
  bool bridged = false;
  bool loaded = false;
  steps_.push_back([&] {
    runtime_ran_ = state_->runtime.get() != nullptr;
    calls = host_->take_calls();
    schemes = host_->scheme_order;
    menus = host_->menus().size();
    bridged = static_cast<bool>(host_->bridge);
    loaded = host_->ui_loaded;
    host_->activate_tray_item("tray-quit");
  });
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(schemes, (std::vector<std::string>{"vantrel-frame", "vantrel-thumb", "vantrel-appicon"}));
  EXPECT_TRUE(bridged);
  EXPECT_TRUE(loaded);
  EXPECT_EQ(menus, 1u) << "the tray is made by setup";
  // The window is sized and centered before it is shown, so it does not appear at one size and
  // then jump to another.
  EXPECT_EQ(calls, (Calls{"size 1382x864", "center", "unminimise", "show", "front", "focus"}));
  EXPECT_EQ(runtime_starts_, 1);
  EXPECT_TRUE(runtime_ran_) << "setup starts the live runtime";
  EXPECT_FALSE(state_->runtime.get()) << "quitting stops it";
  EXPECT_EQ(update_loops_.size(), 1u);
  // The watchdog belongs to self-test runs; an ordinary run has the update check instead.
  EXPECT_EQ(watchdogs_, 0);
}

// Dialogs that show nothing: the test looks only at where they come from and go.
class UnshownDialogs final : public platform::FileDialogs {
 public:
  void show(platform::FileDialogRequest, platform::FileDialogAnswer) override {}
};

TEST_F(Program, TheDialogsAreCreatedOverTheHostsMainWindowAndGoToTheCommands) {
  ProgramServices with = services();
  platform::DialogParent parent;
  const auto dialogs = std::make_shared<UnshownDialogs>();
  // The parent arrives as a function and is kept here uncalled, so that the step can ask it while
  // the loop runs.
  with.create_dialogs = [&](platform::DialogParent given) -> std::shared_ptr<platform::FileDialogs> {
    parent = std::move(given);
    return dialogs;
  };
  std::shared_ptr<platform::FileDialogs> bridged;
  with.command_bridge = [&](std::shared_ptr<ShellApp> app) {
    // The dialogs must already be in the application when the bridge is made, because the commands
    // get them from there.
    bridged = app->dialogs;
    return [](std::string, std::function<void(std::string)> reply) { reply("{}"); };
  };
  int window = 0;
  void* parent_while_running = nullptr;
  steps_.push_back([&] {
    // The window is set only now, after the dialogs were created. A parent looked up once at
    // creation could not be this one.
    host_->main_window = &window;
    parent_while_running = parent();
    host_->activate_tray_item("tray-quit");
  });
  EXPECT_EQ(run(std::move(with)).value_or(-1), 0);
  EXPECT_EQ(bridged, dialogs);
  EXPECT_EQ(parent_while_running, &window) << "the parent is asked of the host when a dialog opens";
}

TEST_F(Program, TheUpdateCheckLoopReadsTheSettingAndTellsTrayAndPage) {
  std::vector<std::string> events;
  std::size_t menus_before = 0;
  std::size_t menus_after = 0;
  // Both flags start as the opposite of what is expected, so a step that never ran fails the
  // checks.
  bool enabled_before = false;
  bool enabled_after = true;
  steps_.push_back([&] {
    ASSERT_EQ(update_loops_.size(), 1u);
    const runtime::UpdateCheckLoop& loop = update_loops_.front();
    enabled_before = loop.auto_check_enabled();
    // The setting changes after the loop was handed over, which shows that it is read at each
    // check and not copied at the start.
    state_->settings.write([](DesktopSettings& s) { s.auto_check_updates = false; });
    enabled_after = loop.auto_check_enabled();
    updater::UpdateCheckResult offer;
    offer.status = updater::UpdateStatusKind::Available;
    offer.latest_version = "9.0.0";
    offer.verified_signature = true;
    state_->update_check.set(offer);
    menus_before = host_->menus().size();
    // From the loop's own thread: both are posted to the UI thread.
    std::thread([&] {
      loop.refresh_tray();
      loop.emit_runtime_state_changed();
    }).join();
    // The step itself occupies the UI thread, so the two posted tasks would otherwise run only
    // after it, too late for the counts below.
    host_->drain();
    menus_after = host_->menus().size();
    events = host_->take_events();
    host_->exit_with_code(0);
  });
  EXPECT_EQ(run(), 0);
  EXPECT_TRUE(enabled_before);
  EXPECT_FALSE(enabled_after);
  EXPECT_EQ(menus_after, menus_before + 1) << "the tray offers the update";
  EXPECT_EQ(events, std::vector<std::string>{"vantrel://runtime-state-changed {}"});
}

TEST_F(Program, AStoreManagedInstallStartsNoUpdateCheck) {
  store_managed_ = true;
  steps_.push_back([&] { host_->exit_with_code(0); });
  EXPECT_EQ(run(), 0);
  // The loop is not even created, so the user's update setting plays no part here.
  EXPECT_TRUE(update_loops_.empty());
  EXPECT_EQ(watchdogs_, 0);
}

// A UI that carries no usable program icon still starts: the window goes without its
// default icon and the log says why.
TEST_F(Program, AWindowIconThatCannotBeLoadedIsLoggedAndStartUpGoesOn) {
  const context::EmbeddedUiFiles built = context::embedded_ui_files();
  std::vector<context::EmbeddedUiEntry> without_icon;
  for (const context::EmbeddedUiEntry& entry : built.entries) {
    if (!entry.path.starts_with("/assets/vantrel-icon-light")) without_icon.push_back(entry);
  }
  // Makes sure the filter removed something. If the icon's path changed, the second case would
  // otherwise silently equal the first.
  ASSERT_LT(without_icon.size(), built.entries.size());
  const std::string warning =
      "failed to load the default window icon from the application icon resource: the UI carries no program icon";
  struct Case {
    const char* name;
    context::EmbeddedUiFiles files;
    std::size_t warnings;
  };
  const Case cases[] = {
      {"the build's own files", built, 0},
      {"no icon among them", {without_icon, built.script_hashes}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both cases use the same root, so logs left from the first would be counted in the second.
    fs::remove_all(root() / "logs");
    fs::create_directories(root());
    DesktopSettings warnings;
    warnings.log_level = "warning";
    // The level is saved before the run because the state reads its settings while it is built.
    ASSERT_TRUE(persist_settings(warnings, root()));
    ProgramServices with = services();
    with.build_context = [&c] { return context::build_generated_context(c.files); };
    steps_.push_back([&] { host_->exit_with_code(0); });
    const auto code = run(std::move(with));
    ASSERT_TRUE(code) << code.error().line;
    EXPECT_EQ(*code, 0);
    std::size_t found = 0;
    for (const auto& entry : fs::directory_iterator(root() / "logs")) {
      const std::string text = vantrel::testing::file_text(entry.path());
      // Counts each occurrence, so a warning that is logged twice fails as well as one that is
      // missing.
      for (std::size_t at = text.find(warning); at != std::string::npos; at = text.find(warning, at + 1)) ++found;
    }
    EXPECT_EQ(found, c.warnings);
  }
}

TEST_F(Program, ClosingTheWindowHidesItLockingOnceAndItsDestructionStopsTheRuntime) {
  // With App Lock enabled, hiding the window has a lock to engage.
  enable_app_lock();
  std::vector<bool> cancelled;
  std::vector<Calls> calls;
  std::vector<std::vector<std::string>> events;
  steps_.push_back([&] {
    runtime_ran_ = state_->runtime.get() != nullptr;
    state_->app_lock_engaged.set(false);  // the user unlocked
    host_->take_calls();
    // Both requests are cancelled and hide the window. Only the first changes the lock, so only
    // the first sends an event.
    for (int i = 0; i < 2; ++i) {
      cancelled.push_back(host_->request_close());
      host_->drain();
      calls.push_back(host_->take_calls());
      events.push_back(host_->take_events());
    }
    // Destroying the window ends the loop with code 0, with no call to exit.
    host_->destroy();
  });
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(cancelled, (std::vector<bool>{true, true}));
  EXPECT_EQ(calls, (std::vector<Calls>{{"hide"}, {"hide"}}));
  EXPECT_EQ(events[0], std::vector<std::string>{"vantrel://runtime-state-changed {}"});
  EXPECT_TRUE(events[1].empty()) << "already locked";
  EXPECT_TRUE(state_->app_lock_engaged.get());
  EXPECT_TRUE(runtime_ran_);
  EXPECT_FALSE(state_->runtime.get()) << "the window's destruction stops the runtime";
}

TEST_F(Program, ASelfTestRunLeavesItsTraceShowsNoWindowAndReallyCloses) {
  // A self-test needs all three variables: the report turns the mode on, and the other two keep it
  // away from the user's own data and secrets.
  const ScopedVariable report("VANTREL_SMOKE_E2E_REPORT", (home_.path() / "report.json").c_str());
  const ScopedVariable data_root("VANTREL_DATA_ROOT", root().c_str());
  const ScopedVariable ephemeral("VANTREL_EPHEMERAL_SECRETS", "1");
  Calls calls;
  // These start as the opposite of the expected values, so the step has to run for the test to
  // pass.
  bool cancelled = true;
  bool running_after_close = true;
  steps_.push_back([&] {
    calls = host_->take_calls();
    runtime_ran_ = state_->runtime.get() != nullptr;
    // The close is not cancelled here, so the window is destroyed within the call. The runtime has
    // stopped by the next line, and the loop ends without another step.
    cancelled = host_->request_close();
    running_after_close = state_->runtime.get() != nullptr;
  });
  EXPECT_EQ(run(), 0);
  EXPECT_TRUE(calls.empty()) << "setup neither sizes nor shows the window";
  EXPECT_FALSE(cancelled);
  EXPECT_TRUE(runtime_ran_);
  EXPECT_FALSE(running_after_close) << "the window's destruction stops the runtime";

  std::vector<std::string> markers;
  const std::string trace = vantrel::testing::file_text(root() / "smoke-trace.log");
  for (std::size_t at = 0; at < trace.size();) {
    const std::size_t end = trace.find('\n', at);
    const std::string line = trace.substr(at, end - at);
    // The marker is what follows the first space. In a line without one, npos + 1 wraps to 0 and
    // the whole line is kept.
    markers.push_back(line.substr(line.find(' ') + 1));
    at = end + 1;
  }
  // The order matters: the frame is seeded before setup, and the live runtime starts last.
  EXPECT_EQ(markers, (std::vector<std::string>{"initialized_native", "seeded_smoke_frame", "setup_entered",
                                               "live_runtime_started"}));
  EXPECT_EQ(watchdogs_, 1);
  EXPECT_TRUE(update_loops_.empty()) << "the watchdog runs instead of the update check";
}

TEST_F(Program, ASelfTestRunWithoutAReportEndsWhenTheWatchdogFires) {
  const ScopedVariable report("VANTREL_SMOKE_E2E_REPORT", (home_.path() / "report.json").c_str());
  const ScopedVariable data_root("VANTREL_DATA_ROOT", root().c_str());
  const ScopedVariable ephemeral("VANTREL_EPHEMERAL_SECRETS", "1");
  steps_.push_back([&] {
    ASSERT_TRUE(watchdog_exit_);
    // The closures are called from another thread, so the code has to travel to the UI loop and
    // end it there. The marker is written first, because the exit may leave no time for it.
    std::thread([&] {
      watchdog_marker_("watchdog_timeout_45s_exiting_2");
      watchdog_exit_(2);
    }).join();
  });
  EXPECT_EQ(run(), 2);
  const std::string trace = vantrel::testing::file_text(root() / "smoke-trace.log");
  EXPECT_TRUE(trace.ends_with(" watchdog_timeout_45s_exiting_2\n")) << trace;
}

// Each row makes one stage of start-up fail or end early, then checks the exit code, the exact
// text on standard error and how far start-up got.
TEST_F(Program, StartUpFailuresAreOneLineAndBuildNothingAfterThem) {
  struct Case {
    std::string name;
    std::function<void(ProgramServices&)> change;
    std::vector<std::pair<const char*, std::string>> environment;
    int code;
    std::string line;  // empty: no failure
    bool display_opened;
    bool state_built;
  };
  const std::string report = (home_.path() / "report.json").string();
  const std::vector<std::pair<const char*, std::string>> isolated = {
      {"VANTREL_SMOKE_E2E_REPORT", report}, {"VANTREL_DATA_ROOT", root().string()}, {"VANTREL_EPHEMERAL_SECRETS", "1"}};
  // Answers as if another instance had taken over the start. That ends an ordinary start with code
  // 0 and no text, but a self-test with code 1, because nothing was tested.
  const auto handed_over = [](ProgramServices& s) {
    s.forward_to_running_instance = [](std::span<const std::string>) {
      return runtime::InstanceClaim{runtime::InstanceClaim::Outcome::HandedOver, nullptr, ""};
    };
  };
  // The rows show the order of the checks. A self-test without its own root is refused before the
  // instance is claimed, since handed_over is in place there and its message does not appear. "no
  // data folder" has state_built false because its replacement does not count. "no window" is the
  // only row that builds the state and so may create the root; it has to stay last, or later rows
  // would find the folder there.
  const std::vector<Case> cases = {
      {"no display", [this](ProgramServices&) { no_display_ = true; }, {}, 1,
       "Vantrel failed to start: no X display: set DISPLAY to a running X server", true, false},
      {"handed over", handed_over, {}, 0, "", false, false},
      {"hand-off failed",
       [](ProgramServices& s) {
         s.forward_to_running_instance = [](std::span<const std::string>) {
           return runtime::InstanceClaim{runtime::InstanceClaim::Outcome::HandOffFailed, nullptr,
                                         "IPC transport error: nobody took the link"};
         };
       },
       {}, 1, "Vantrel failed to start: IPC transport error: nobody took the link", false, false},
      {"a self-test start handed over", handed_over, isolated, 1,
       "Vantrel failed to start: a running instance took the self-test's start", false, false},
      {"a self-test in the user's own root", handed_over, {{"VANTREL_SMOKE_E2E_REPORT", report}}, 1,
       "Vantrel failed to start: self-test mode needs a data root of its own (VANTREL_DATA_ROOT, neither the default "
       "nor the moved one) and VANTREL_EPHEMERAL_SECRETS=1",
       false, false},
      {"no data folder",
       [](ProgramServices& s) {
         s.bootstrap_state = []() -> Result<std::shared_ptr<DesktopAppState>, std::string> {
           return fail(std::string("no data folder for this user"));
         };
       },
       {}, 1, "Vantrel failed to start: no data folder for this user", true, false},
      {"no window",
       [](ProgramServices& s) {
         s.create_host = [](const context::AppContext&) -> Result<std::unique_ptr<ProgramHost>, std::string> {
           return fail(std::string("the window could not be made"));
         };
       },
       {}, 1, "Vantrel failed to start: the window could not be made", true, true},
  };
  for (const Case& c : cases) {
    // All rows share one fixture, so what an earlier row switched or counted is put back first.
    no_display_ = false;
    displays_opened_ = 0;
    bootstraps_ = 0;
    // The variables live until the end of the iteration, so they cover the whole start and are
    // gone for the next row.
    std::vector<std::unique_ptr<ScopedVariable>> variables;
    for (const auto& [name, value] : c.environment) variables.push_back(std::make_unique<ScopedVariable>(name, value.c_str()));
    ProgramServices with = services();
    c.change(with);
    ::testing::internal::CaptureStderr();
    const int code = desktop_main({"vantrel-desktop", "--quick-note"}, std::move(with));
    const std::string written = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, c.code) << c.name;
    EXPECT_EQ(written, c.line.empty() ? "" : c.line + "\n") << c.name;
    EXPECT_EQ(displays_opened_ > 0, c.display_opened) << c.name;
    EXPECT_EQ(bootstraps_ > 0, c.state_built) << c.name;
    // A start that ends before the state is built must not leave even an empty data folder.
    if (!c.state_built) {
      EXPECT_FALSE(fs::exists(root())) << c.name << ": the data root was touched";
    }
  }
}

TEST_F(Program, MediaMissesAndIconsRunOnTheBlockingPoolCachedMediaOnTheUiThread) {
  std::vector<int> statuses;
  std::vector<int> blocking_runs;
  steps_.push_back([&] {
    // Twelve bytes are just enough to be recognised as WebP; the image itself is never decoded
    // here.
    static const std::vector<std::uint8_t> webp = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P'};
    archive::NewSnapshot frame;
    frame.filename = "a.webp";
    frame.data = webp;
    frame.start_time = 1'700'000'000.0;
    ASSERT_TRUE(archive::insert_snapshot(*state_->archive.get(), frame));
    // The frame is the archive's first, so its id is 1. The first request misses the cache and
    // goes to the pool. The second names the same frame in another URI form and is served from
    // memory. Snapshot 2 does not exist and gets 404 without pool work. The icon, whose name
    // arrives with an escaped colon, goes to the pool again.
    for (const auto& [scheme, uri] : std::vector<std::pair<std::string, std::string>>{
             {"vantrel-frame", "vantrel-frame://localhost/1/a.webp"},
             {"vantrel-thumb", "http://vantrel-frame.localhost/1/a.webp"},  // the URI decides what is served
             {"vantrel-frame", "vantrel-frame://localhost/2/a.webp"},
             {"vantrel-appicon", "http://vantrel-appicon.localhost/exe%3Aeditor"}}) {
      const auto response = host_->request(scheme, uri);
      statuses.push_back(response ? response->status : -1);
      // The count is a running total read after each answer, so 1, 1, 1, 2 means that the first
      // and the last request used the pool.
      blocking_runs.push_back(blocking_runs_.load());
    }
    host_->exit_with_code(0);
  });
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(statuses, (std::vector<int>{200, 200, 404, 200}));
  EXPECT_EQ(blocking_runs, (std::vector<int>{1, 1, 1, 2})) << "only the miss and the icon went to the pool";
}

}  // namespace
}  // namespace vantrel::shell
