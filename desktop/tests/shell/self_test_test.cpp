// Self-test mode's switch: the report variable, the isolation it needs before it counts, the
// refusal of a run that is not isolated, the trace of markers, the frame start-up seeds into a
// real archive, and the page's finishing report.

#include "vantrel/shell/self_test.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "fake_host.hpp"
#include "live_runtime_fakes.hpp"
#include "scripted_secret_store.hpp"
#include "shell_test_support.hpp"
#include "vantrel/archive/media.hpp"
#include "vantrel/archive/search.hpp"
#include "vantrel/archive/timeline.hpp"
#include "vantrel/common/json.hpp"
#include "vantrel/recording/frame_codec.hpp"
#include "vantrel/shell/app_state.hpp"
#include "vantrel/shell/data_root.hpp"
#include "vantrel/shell/live_runtime.hpp"
#include "vantrel/shell/shell_app.hpp"
#include "vantrel/testing/environment.hpp"
#include "vantrel/testing/files.hpp"
#include "vantrel/testing/temp_folder.hpp"

namespace vantrel::shell {
namespace {

namespace fs = std::filesystem;
using vantrel::testing::ScopedVariable;

// The path and the refusal are checked together. A missing, blank or unreadable report means an
// ordinary run, with neither. A usable report without isolation gives no path but a refusal, so
// such a run does not go on as an ordinary one.
TEST(SelfTestMode, OnlyAReportOnAnIsolatedRunSwitchesItOnAndAnyOtherReportIsRefused) {
  vantrel::testing::TempFolder home("vantrel-self-test");
  // Puts the default data root below the temporary folder, so the folders and the pointer made
  // here do not touch the user's own.
  testing::use_home(home.path());
  // Never created here: a root that does not exist yet still counts as isolated.
  const fs::path isolated = home.path() / "isolated root";
  const fs::path own = *default_data_root();
  const fs::path moved = home.path() / "moved";
  fs::create_directories(moved);
  // Records a moved data root. From then on both this folder and the default one are places a
  // self-test must not use.
  ASSERT_TRUE(write_data_root_pointer(moved));
  fs::create_directories(own);
  const fs::path alias = home.path() / "alias";
  // The link has another spelling than the default root but leads to the same folder, so comparing
  // the texts of the paths would not be enough to refuse it.
  fs::create_directory_symlink(own, alias);

  struct Case {
    const char* name;
    const char* report;
    std::string root;
    const char* ephemeral;
    std::optional<fs::path> path;
    bool refused;
  };
  // The report path is trimmed, as the first case shows, but the secrets variable is not: "1 " is
  // refused. The byte 0xFF cannot occur in UTF-8, so that report counts as not given.
  const Case cases[] = {
      {"isolated", "  /tmp/report.json\n", isolated.string(), "1", fs::path("/tmp/report.json"), false},
      {"no variable", nullptr, isolated.string(), "1", std::nullopt, false},
      {"blank", " \t ", isolated.string(), "1", std::nullopt, false},
      {"not UTF-8", "/tmp/\xff.json", isolated.string(), "1", std::nullopt, false},
      {"the default root", "/tmp/r.json", own.string(), "1", std::nullopt, true},
      {"the default root spelt with a slash", "/tmp/r.json", own.string() + "/", "1", std::nullopt, true},
      {"a link to the default root", "/tmp/r.json", alias.string(), "1", std::nullopt, true},
      {"the moved root", "/tmp/r.json", moved.string(), "1", std::nullopt, true},
      {"no data root named", "/tmp/r.json", "", "1", std::nullopt, true},
      {"a blank data root", "/tmp/r.json", "   ", "1", std::nullopt, true},
      {"stored secrets", "/tmp/r.json", isolated.string(), nullptr, std::nullopt, true},
      {"secrets not exactly 1", "/tmp/r.json", isolated.string(), "1 ", std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedVariable report("VANTREL_SMOKE_E2E_REPORT", c.report);
    // An empty root in the table stands for a variable that is not set; the blank one is set to
    // spaces. Both are refused.
    ScopedVariable root("VANTREL_DATA_ROOT", c.root.empty() ? nullptr : c.root.c_str());
    ScopedVariable ephemeral("VANTREL_EPHEMERAL_SECRETS", c.ephemeral);
    EXPECT_EQ(smoke_report_path(), c.path);
    const auto refusal = self_test_refusal();
    EXPECT_EQ(refusal.has_value(), c.refused);
    if (refusal) {
      EXPECT_TRUE(refusal->starts_with("self-test mode needs ")) << *refusal;
    }
  }
}

TEST(SelfTestMode, MarkersAreWholeTimestampedLinesOnlyInSelfTestMode) {
  vantrel::testing::TempFolder home("vantrel-self-test-trace");
  testing::use_home(home.path());
  const fs::path root = home.path() / "e2e-root";
  fs::create_directories(root);
  const fs::path trace = root / "smoke-trace.log";
  // The folder exists already, so the missing trace is due to the mode and not to a failed write.
  append_smoke_marker(root, "initialized_native");
  EXPECT_FALSE(fs::exists(trace)) << "outside self-test mode nothing is written";

  const ScopedVariable report("VANTREL_SMOKE_E2E_REPORT", "/tmp/report.json");
  const ScopedVariable data_root("VANTREL_DATA_ROOT", root.c_str());
  const ScopedVariable ephemeral("VANTREL_EPHEMERAL_SECRETS", "1");
  // Four threads write 50 markers each to one file, 200 lines in all. If two writes mixed, a line
  // would miss the pattern or the count would be off.
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) append_smoke_marker(root, "marker_" + std::to_string(t));
    });
  }
  for (std::thread& writer : writers) writer.join();
  // The parent folder does not exist. The call has to return without throwing, as an exception
  // would fail the test.
  append_smoke_marker(home.path() / "missing" / "folder", "ignored");  // an error is ignored

  const std::string text = vantrel::testing::file_text(trace);
  const std::regex line(R"(\d+\.\d{3} marker_[0-3])");
  std::size_t lines = 0;
  for (std::size_t at = 0; at < text.size(); ++lines) {
    const std::size_t end = text.find('\n', at);
    // Has to end the test here: npos + 1 wraps round to 0, and the loop would start again from the
    // beginning without end.
    ASSERT_NE(end, std::string::npos) << "every line ends with a line feed";
    EXPECT_TRUE(std::regex_match(text.substr(at, end - at), line)) << text.substr(at, end - at);
    at = end + 1;
  }
  EXPECT_EQ(lines, 200u);
}

// The markers of a trace file, in order, each line checked for its form.
std::vector<std::string> markers_in(const fs::path& trace) {
  std::vector<std::string> markers;
  // A missing trace reads as no markers, so a caller can compare it with an empty list.
  if (!fs::exists(trace)) return markers;
  const std::string text = vantrel::testing::file_text(trace);
  const std::regex line(R"((\d+\.\d{3}) ([a-z0-9_]+))");
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    EXPECT_NE(end, std::string::npos) << "every line ends with a line feed";
    // An ASSERT cannot be used in a function that returns a value, so the loop is left by hand;
    // going on would set the position back to 0.
    if (end == std::string::npos) break;
    std::smatch parts;
    const std::string one = text.substr(at, end - at);
    EXPECT_TRUE(std::regex_match(one, parts, line)) << one;
    // A match has three parts: the whole line, the time and the marker. Without a match the whole
    // line is kept, so it shows up when the caller compares the lists.
    markers.push_back(parts.size() == 3 ? parts[2].str() : one);
    at = end + 1;
  }
  return markers;
}

// A self-test run's program over a real archive in a data root of its own. The system clock:
// the seed's text is saved only once the page read's quiet period has passed.
class SelfTestRun : public ::testing::Test {
 protected:
  void SetUp() override { testing::use_home(home_.path()); }
  void TearDown() override {
    // The runtime is stopped while the state, the app and the folder it works with still exist.
    if (state_) stop_live_runtime(*state_);
  }

  // The state over `root`, switched into self-test mode for it.
  DesktopAppState& start(const fs::path& root) {
    // A test may start several times. The former runtime is stopped first, then its app is
    // dropped, then its variables, before anything new is set up.
    if (state_) stop_live_runtime(*state_);
    app_.reset();
    // The old holders go before the new ones are made, so that their end cannot undo the new
    // values.
    variables_.clear();
    variables_.emplace_back(std::make_unique<ScopedVariable>("VANTREL_SMOKE_E2E_REPORT", report_.c_str()));
    variables_.emplace_back(std::make_unique<ScopedVariable>("VANTREL_DATA_ROOT", root.c_str()));
    variables_.emplace_back(std::make_unique<ScopedVariable>("VANTREL_EPHEMERAL_SECRETS", "1"));
    // Secrets in memory, as a self-test keeps them: each start has its own.
    state_ = DesktopAppState::create(root, testing::services_with(std::make_shared<testing::ScriptedSecretStore>()));
    app_ = std::make_shared<ShellApp>(host_, state_);
    // Has to be in place before start_live_runtime(), so that the runtime gets the test's capture
    // backend.
    app_->runtime_platform = [this] { return testing::quiet_runtime_platform(backend_, home_.path() / "bin" / "x"); };
    return *state_;
  }
  const archive::ArchiveStore& store() {
    // Kept in a member because the caller gets a reference, which would otherwise outlive the
    // local value. The next call replaces it.
    archive_ = state_->archive.get();
    EXPECT_TRUE(archive_.has_value()) << "the archive did not open";
    return *archive_;
  }
  // Waits, a bounded time, for the program to be asked to end.
  std::optional<int> exit_code() {
    // At most 3000 waits of 10 ms, about 30 seconds; after that the answer is empty if the program
    // was not asked to end.
    for (int i = 0; i < 3000 && !host_.exit_code(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return host_.exit_code();
  }

  // The member order matters: report_ is built from home_, and members are destroyed in reverse,
  // so the folder goes last and the variables outlive the app and the state.
  vantrel::testing::TempFolder home_{"vantrel-self-test-run"};
  fs::path report_ = home_.path() / "out" / "report.json";
  testing::FakeHost host_;
  std::shared_ptr<testing::NotingCaptureBackend> backend_ = std::make_shared<testing::NotingCaptureBackend>();
  std::vector<std::unique_ptr<ScopedVariable>> variables_;
  std::shared_ptr<DesktopAppState> state_;
  std::shared_ptr<ShellApp> app_;
  std::optional<archive::ArchiveStore> archive_;
};

TEST_F(SelfTestRun, StartUpSeedsOneFindableFrameOnlyWhereNoVisibleFrameCanBeRead) {
  enum class Before { Empty, VisibleFrame, ReadsFail };
  struct Case {
    const char* name;
    Before before;
    bool seeded;
  };
  // A failed read counts as "no visible frame", so the seed is added in that case too.
  const Case cases[] = {
      {"empty", Before::Empty, true},
      {"holding a visible frame", Before::VisibleFrame, false},
      {"reads fail", Before::ReadsFail, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A root of its own for each case, so that no frame or trace carries over.
    const fs::path root = home_.path() / ("root-" + std::to_string(n++));
    DesktopAppState& state = start(root);
    const archive::ArchiveStore& archive = store();
    if (c.before == Before::VisibleFrame) testing::insert_test_frame(archive, "1700000000_000001.webp", 1'700'000'000.0);
    // Stops the reads while the write side keeps working, so the seed can still be saved.
    if (c.before == Before::ReadsFail) archive.read_pool().suspend();

    // The two times enclose the seeding, which gives bounds for the frame's start without knowing
    // the exact moment.
    const double before = archive::now_unix_seconds();
    prepare_self_test(state);
    const double after = archive::now_unix_seconds();

    // Reads have to work again for the checks below. The path and the key come from the write
    // state, whose lock is held to the end of this block and released before the next read.
    if (c.before == Before::ReadsFail) {
      auto write = archive.lock_write_state();
      archive.read_pool().retarget(write->database_path, std::span<const std::uint8_t, 32>(write->key.data(), 32));
    }
    // The same two markers in each case: the second one says that the seeding step is over, not
    // that a frame was added.
    EXPECT_EQ(markers_in(root / "smoke-trace.log"), (std::vector<std::string>{"initialized_native", "seeded_smoke_frame"}));
    auto page = archive::list_snapshots_page(archive, 0, 10);
    ASSERT_TRUE(page) << page.error().display();
    // One frame whichever case it is: either the seed or the one that was there, never both.
    ASSERT_EQ(page->rows.size(), 1u);
    const archive::SnapshotRow& row = page->rows.front();
    if (!c.seeded) {
      EXPECT_EQ(row.filename, "1700000000_000001.webp");
      continue;
    }
    const std::string seeded_name = row.filename;
    // The frame starts 15 seconds before the seeding, and its name carries the whole second of the
    // seeding itself. Seeded at 1800000000.4, it starts at 1799999985.4 and is called
    // 1800000000_smoke_e2e.webp.
    const std::string whole = std::to_string(static_cast<std::int64_t>(row.start_time + 15.0));
    EXPECT_EQ(seeded_name, whole + "_smoke_e2e.webp") << "named by the time it was seeded";
    EXPECT_GE(row.start_time, before - 15.0);
    EXPECT_LE(row.start_time, after - 15.0);
    EXPECT_DOUBLE_EQ(row.duration, 5.0);
    EXPECT_EQ(row.bundle_id, "vantrel:smoke-e2e");
    EXPECT_EQ(row.app_name_at_capture, "Vantrel Smoke Verification");
    EXPECT_EQ(std::pair(row.display_width, row.display_height), std::pair(std::int64_t{640}, std::int64_t{360}));
    auto image = archive::read_frame_bytes(archive, seeded_name);
    // Two checks: the read succeeded, and it found an image.
    ASSERT_TRUE(image && *image);
    // The stored image is decoded as well, so the size is checked in the pixels and not just in
    // the row.
    auto decoded = recording::decode_frame_to_rgba(**image);
    ASSERT_TRUE(decoded) << decoded.error().message;
    EXPECT_EQ(std::pair(decoded->width, decoded->height), std::pair(640u, 360u));
    // The text the page searches for, with the one region it highlights.
    EXPECT_EQ(*archive::get_ocr_text(archive, seeded_name), "Vantrel Live WebView E2E Verification");
    auto hits = archive::search_archive(archive, "Verification", {}, 20);
    ASSERT_TRUE(hits) << hits.error().display();
    ASSERT_EQ(hits->size(), 1u);
    EXPECT_EQ(hits->front().filename, seeded_name);
    EXPECT_EQ(hits->front().highlight_regions.size(), 1u);
  }
}

TEST_F(SelfTestRun, OutsideSelfTestModeStartUpLeavesTraceAndArchiveAlone) {
  DesktopAppState& state = start(home_.path() / "root");
  // The state was created in self-test mode and the report is blanked afterwards. The calls below
  // must act on the variables as they are now, not as they were at the start.
  variables_.front() = std::make_unique<ScopedVariable>("VANTREL_SMOKE_E2E_REPORT", "   ");
  prepare_self_test(state);
  EXPECT_FALSE(fs::exists(home_.path() / "root" / "smoke-trace.log"));
  EXPECT_EQ(archive::list_snapshots_page(store(), 0, 1)->total_count, 0u);
  // The refusal comes before anything is written, so no report appears either.
  EXPECT_EQ(handle_finish_smoke_e2e(app_.get(), state, json::Value::null()).error(),
            "finish_smoke_e2e is only permitted in smoke E2E mode");
  EXPECT_FALSE(fs::exists(report_));
}

TEST_F(SelfTestRun, AFinishWritesTheReportStopsTheRuntimeAndEndsWithZero) {
  const fs::path root = home_.path() / "root";
  DesktopAppState& state = start(root);
  // Started so that there is a runtime for the finish to stop.
  app_->start_live_runtime();
  ASSERT_TRUE(state.runtime.get());
  const auto report = json::parse_strict(R"({"ok":true,"steps":[1,"two"],"nested":{"empty":{}}})");
  ASSERT_TRUE(report);

  ASSERT_TRUE(handle_finish_smoke_e2e(app_.get(), state, *report));
  // Written with an indent of two spaces, in the order the keys were given, with the empty object
  // kept as {} and no line feed at the end. The test makes no "out" folder for it.
  EXPECT_EQ(vantrel::testing::file_text(report_),
            "{\n  \"ok\": true,\n  \"steps\": [\n    1,\n    \"two\"\n  ],\n  \"nested\": {\n    \"empty\": {}\n  }\n}");
  EXPECT_FALSE(state.runtime.get()) << "the runtime stops before the program ends";
  // The list starts with the finish because prepare_self_test() is not called in this test.
  EXPECT_EQ(markers_in(root / "smoke-trace.log"),
            (std::vector<std::string>{"finish_smoke_e2e_invoked", "finish_smoke_e2e_exiting_0"}));
  // Asked through the waiting helper, as the request to end may arrive after the command has
  // returned.
  EXPECT_EQ(exit_code(), 0);
}

TEST_F(SelfTestRun, AReportThatCannotBeWrittenLeavesTheProgramRunning) {
  const fs::path root = home_.path() / "root";
  DesktopAppState& state = start(root);
  app_->start_live_runtime();
  // The folder is not empty, so the report can neither be written at this path nor take its place
  // after a plain remove.
  fs::create_directories(report_ / "occupied");  // a folder stands where the report goes

  const auto done = handle_finish_smoke_e2e(app_.get(), state, json::Value::boolean(true));
  ASSERT_FALSE(done);
  // The message names the file, so the reader can tell which write failed.
  EXPECT_NE(done.error().find("report.json"), std::string::npos) << done.error();
  EXPECT_TRUE(state.runtime.get()) << "still recording, so the watchdog ends the run";
  // The marker for exiting is missing: the trace stops at the step that failed.
  EXPECT_EQ(markers_in(root / "smoke-trace.log"), std::vector<std::string>{"finish_smoke_e2e_invoked"});
  EXPECT_FALSE(host_.exit_code());
}

}  // namespace
}  // namespace vantrel::shell
