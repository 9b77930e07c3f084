// The committed Unicode tables are what the generator writes from the installed character
// database, so neither can change without the other.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "vantrel/testing/files.hpp"
#include "vantrel/testing/temp_folder.hpp"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

TEST(UnicodeTables, CommittedFileIsTheGeneratorsOutput) {
  const fs::path source = VANTREL_SOURCE_DIR;
  const testing::TempFolder folder("vantrel-unicode");
  const fs::path generated = folder.path() / "unicode_tables.cpp";
  const std::string command =
      "/usr/bin/python3 " + quoted(source / "scripts/gen/unicode_tables.py") + " > " + quoted(generated);
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const std::string committed = testing::file_text(source / "core/src/common/unicode_tables.cpp");
  ASSERT_FALSE(committed.empty());
  EXPECT_TRUE(testing::file_text(generated) == committed)
      << "core/src/common/unicode_tables.cpp differs from what scripts/gen/unicode_tables.py writes; regenerate it";
}

}  // namespace
}  // namespace vantrel
