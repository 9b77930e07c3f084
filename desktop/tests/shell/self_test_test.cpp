// Self-test mode's switch: the report variable, and the isolation it needs before it counts.

#include "vantrel/shell/self_test.hpp"

#include <gtest/gtest.h>

#include "shell_test_support.hpp"
#include "vantrel/shell/data_root.hpp"
#include "vantrel/testing/environment.hpp"
#include "vantrel/testing/temp_folder.hpp"

namespace vantrel::shell {
namespace {

namespace fs = std::filesystem;
using vantrel::testing::ScopedVariable;

TEST(SelfTestMode, OnlyAReportOnAnIsolatedRunSwitchesItOn) {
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
  };
  const Case cases[] = {
      {"isolated", "  /tmp/report.json\n", isolated.string(), "1", fs::path("/tmp/report.json")},
      {"no variable", nullptr, isolated.string(), "1", std::nullopt},
      {"blank", " \t ", isolated.string(), "1", std::nullopt},
      {"not UTF-8", "/tmp/\xff.json", isolated.string(), "1", std::nullopt},
      {"the default root", "/tmp/r.json", own.string(), "1", std::nullopt},
      {"the default root spelt with a slash", "/tmp/r.json", own.string() + "/", "1", std::nullopt},
      {"a link to the default root", "/tmp/r.json", alias.string(), "1", std::nullopt},
      {"the moved root", "/tmp/r.json", moved.string(), "1", std::nullopt},
      {"no data root named", "/tmp/r.json", "", "1", std::nullopt},
      {"a blank data root", "/tmp/r.json", "   ", "1", std::nullopt},
      {"stored secrets", "/tmp/r.json", isolated.string(), nullptr, std::nullopt},
      {"secrets not exactly 1", "/tmp/r.json", isolated.string(), "1 ", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedVariable report("VANTREL_SMOKE_E2E_REPORT", c.report);
    ScopedVariable root("VANTREL_DATA_ROOT", c.root.empty() ? nullptr : c.root.c_str());
    ScopedVariable ephemeral("VANTREL_EPHEMERAL_SECRETS", c.ephemeral);
    EXPECT_EQ(smoke_report_path(), c.path);
  }
}

}  // namespace
}  // namespace vantrel::shell
