#include "vantrel/platform/xdg.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "vantrel/testing/environment.hpp"

namespace vantrel::platform::xdg {
namespace {

using vantrel::testing::ScopedVariable;

TEST(Xdg, AbsoluteVariablesWinAndRelativeOnesFallBackToTheHomeFolder) {
  ScopedVariable home("HOME", "/home/tester");
  {
    ScopedVariable data("XDG_DATA_HOME", "/custom/data");
    ScopedVariable config("XDG_CONFIG_HOME", "relative/config");
    ScopedVariable cache("XDG_CACHE_HOME", nullptr);
    EXPECT_EQ(data_home(), std::filesystem::path("/custom/data"));
    EXPECT_EQ(config_home(), std::filesystem::path("/home/tester/.config"));
    EXPECT_EQ(cache_home(), std::filesystem::path("/home/tester/.cache"));
  }
  ScopedVariable runtime("XDG_RUNTIME_DIR", "run/user");
  EXPECT_EQ(runtime_dir(), std::nullopt) << "a relative runtime folder is no runtime folder";
}

TEST(Xdg, HomeFallsBackToThePasswordDatabase) {
  ScopedVariable home("HOME", "not-absolute");
  const auto folder = home_folder();
  ASSERT_TRUE(folder);
  EXPECT_TRUE(folder->is_absolute());
}

TEST(Xdg, DataDirsKeepAbsoluteEntriesInOrder) {
  {
    ScopedVariable dirs("XDG_DATA_DIRS", "/a::relative:/b/");
    EXPECT_EQ(data_dirs(), (std::vector<std::filesystem::path>{"/a", "/b/"}));
  }
  ScopedVariable dirs("XDG_DATA_DIRS", "");
  EXPECT_EQ(data_dirs(), (std::vector<std::filesystem::path>{"/usr/local/share", "/usr/share"}));
}

}  // namespace
}  // namespace vantrel::platform::xdg
