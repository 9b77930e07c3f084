#include "vantrel/shell/self_test.hpp"

#include <gtest/gtest.h>

#include <filesystem>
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

class SelfTestMode : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::use_home(home_.path());
    fs::create_directories(own_root_);
    fs::create_directories(moved_root_);
    ASSERT_TRUE(write_data_root_pointer(moved_root_));
  }

  vantrel::testing::TempFolder home_{"vantrel-self-test"};
  const fs::path own_root_ = home_.path() / "e2e-root";
  const fs::path moved_root_ = home_.path() / "moved";
};

TEST_F(SelfTestMode, HoldsOnlyForAReportInADataRootOfItsOwnWithSecretsInMemory) {
  struct Case {
    const char* report;
    std::optional<fs::path> data_root;
    const char* ephemeral;
    bool on;
    bool refused;
  };
  const fs::path standard = *default_data_root();
  const std::vector<Case> cases = {
      {nullptr, own_root_, "1", false, false},
      {"  \t ", own_root_, "1", false, false},  // blank: normal mode
      {" /tmp/report.json ", own_root_, "1", true, false},
      {"/tmp/report.json", own_root_, "0", false, true},
      {"/tmp/report.json", own_root_, nullptr, false, true},
      {"/tmp/report.json", std::nullopt, "1", false, true},
      {"/tmp/report.json", standard, "1", false, true},
      {"/tmp/report.json", standard.string() + "/", "1", false, true},
      {"/tmp/report.json", standard / ".." / "VantrelData", "1", false, true},
      {"/tmp/report.json", moved_root_, "1", false, true},
  };
  for (const Case& c : cases) {
    const ScopedVariable report("VANTREL_SMOKE_E2E_REPORT", c.report);
    const ScopedVariable root("VANTREL_DATA_ROOT", c.data_root ? c.data_root->c_str() : nullptr);
    const ScopedVariable ephemeral("VANTREL_EPHEMERAL_SECRETS", c.ephemeral);
    const std::string label = std::string(c.report ? c.report : "(unset)") + " in " +
                              (c.data_root ? c.data_root->string() : "(unset)") + " ephemeral " +
                              (c.ephemeral ? c.ephemeral : "(unset)");
    EXPECT_EQ(smoke_report_path().has_value(), c.on) << label;
    if (c.on) {
      EXPECT_EQ(*smoke_report_path(), fs::path("/tmp/report.json")) << "the path is trimmed";
    }
    const auto refusal = self_test_refusal();
    EXPECT_EQ(refusal.has_value(), c.refused) << label;
    if (refusal) {
      EXPECT_TRUE(refusal->starts_with("self-test mode needs ")) << *refusal;
    }
  }
}

TEST_F(SelfTestMode, MarkersAreWholeTimestampedLinesOnlyInSelfTestMode) {
  const fs::path trace = own_root_ / "smoke-trace.log";
  append_smoke_marker(own_root_, "initialized_native");
  EXPECT_FALSE(fs::exists(trace)) << "outside self-test mode nothing is written";

  const ScopedVariable report("VANTREL_SMOKE_E2E_REPORT", "/tmp/report.json");
  const ScopedVariable root("VANTREL_DATA_ROOT", own_root_.c_str());
  const ScopedVariable ephemeral("VANTREL_EPHEMERAL_SECRETS", "1");
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) append_smoke_marker(own_root_, "marker_" + std::to_string(t));
    });
  }
  for (std::thread& writer : writers) writer.join();
  append_smoke_marker(home_.path() / "missing" / "folder", "ignored");  // an error is ignored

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
