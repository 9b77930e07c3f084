// Self-test mode's switch: the report variable, the isolation it needs before it counts, the
// refusal of a run that is not isolated, and the trace of markers.

#include "vantrel/shell/self_test.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "shell_test_support.hpp"
#include "vantrel/shell/data_root.hpp"
#include "vantrel/testing/environment.hpp"
#include "vantrel/testing/files.hpp"
#include "vantrel/testing/temp_folder.hpp"

namespace vantrel::shell {
namespace {

namespace fs = std::filesystem;
using vantrel::testing::ScopedVariable;

TEST(SelfTestMode, OnlyAReportOnAnIsolatedRunSwitchesItOnAndAnyOtherReportIsRefused) {
  vantrel::testing::TempFolder home("vantrel-self-test");
  testing::use_home(home.path());
  const fs::path isolated = home.path() / "isolated root";
  const fs::path own = *default_data_root();
  const fs::path moved = home.path() / "moved";
  fs::create_directories(moved);
  ASSERT_TRUE(write_data_root_pointer(moved));
  fs::create_directories(own);
  const fs::path alias = home.path() / "alias";
  fs::create_directory_symlink(own, alias);

  struct Case {
    const char* name;
    const char* report;
    std::string root;
    const char* ephemeral;
    std::optional<fs::path> path;
    bool refused;
  };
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
  append_smoke_marker(root, "initialized_native");
  EXPECT_FALSE(fs::exists(trace)) << "outside self-test mode nothing is written";

  const ScopedVariable report("VANTREL_SMOKE_E2E_REPORT", "/tmp/report.json");
  const ScopedVariable data_root("VANTREL_DATA_ROOT", root.c_str());
  const ScopedVariable ephemeral("VANTREL_EPHEMERAL_SECRETS", "1");
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) append_smoke_marker(root, "marker_" + std::to_string(t));
    });
  }
  for (std::thread& writer : writers) writer.join();
  append_smoke_marker(home.path() / "missing" / "folder", "ignored");  // an error is ignored

  const std::string text = vantrel::testing::file_text(trace);
  const std::regex line(R"(\d+\.\d{3} marker_[0-3])");
  std::size_t lines = 0;
  for (std::size_t at = 0; at < text.size(); ++lines) {
    const std::size_t end = text.find('\n', at);
    ASSERT_NE(end, std::string::npos) << "every line ends with a line feed";
    EXPECT_TRUE(std::regex_match(text.substr(at, end - at), line)) << text.substr(at, end - at);
    at = end + 1;
  }
  EXPECT_EQ(lines, 200u);
}

}  // namespace
}  // namespace vantrel::shell
