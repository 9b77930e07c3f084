/*
 * Checks the gate in front of the archive commands. guard_archive_command either passes or names a
 * refusal, and run_archive_command hands the work a store and turns a refusal or an archive error
 * into text. The tests steer both by setting the state's app_lock_engaged and archive values
 * directly.
 */
#include "vantrel/shell/command_guard.hpp"

#include <gtest/gtest.h>

#include "command_fixture.hpp"
#include "vantrel/archive/labels.hpp"

namespace vantrel::shell {
namespace {

using CommandGuard = testing::ArchiveCommandTest;

TEST_F(CommandGuard, TheAppLockIsAskedBeforeTheArchiveAndEachRefusalHasItsText) {
  struct Case {
    bool locked;
    bool archive_open;
    std::optional<CommandRefusal> refusal;
  };
  // With both obstacles present the lock wins: {true, false} expects AppLocked, so the answer
  // under lock is the same whether or not the archive is open.
  const Case cases[] = {
      {true, true, CommandRefusal::AppLocked},
      {true, false, CommandRefusal::AppLocked},
      {false, false, CommandRefusal::ArchiveNotOpen},
      {false, true, std::nullopt},
  };
  // This copy outlasts the closing in the second and third rows, so the last row can put the
  // archive back.
  const auto store = state_->archive.get();
  for (const Case& c : cases) {
    state_->app_lock_engaged.set(c.locked);
    state_->archive.set(c.archive_open ? store : std::nullopt);
    const auto guarded = guard_archive_command(*state_);
    if (c.refusal) {
      ASSERT_FALSE(guarded) << c.locked << c.archive_open;
      EXPECT_EQ(guarded.error(), *c.refusal);
    } else {
      EXPECT_TRUE(guarded) << c.locked << c.archive_open;
    }
  }
  EXPECT_EQ(command_refusal_text(CommandRefusal::AppLocked), "App Lock is active");
  EXPECT_EQ(command_refusal_text(CommandRefusal::ArchiveNotOpen), "Archive is not open");
}

TEST_F(CommandGuard, NeitherLockIsHeldWhileTheWorkRunsWhichFinishesOnTheHandlesItTook) {
  // The work takes both locks for writing, as closing the archive and engaging the lock do; a
  // guard still holding either would never get here.
  const auto created = run_archive_command(*state_, [&](const archive::ArchiveStore& store) {
    state_->archive.set(std::nullopt);
    state_->app_lock_engaged.set(true);
    return archive::create_label(store, "Work", "#112233", 1700000000.0);
  });
  ASSERT_TRUE(created) << created.error();
  EXPECT_GT(*created, 0);

  // The state is still locked and closed by the work above, so this call must be refused before
  // its callable runs.
  EXPECT_EQ(run_archive_command(*state_, [](const archive::ArchiveStore&) -> archive::ArchiveResult<void> {
              ADD_FAILURE() << "the work ran while locked";
              return {};
            }).error(),
            "App Lock is active");
}

TEST_F(CommandGuard, AnArchiveErrorAnswersItsDisplayText) {
  const auto refused = run_archive_command(*state_, [](const archive::ArchiveStore& store) {
    // A name made only of blanks counts as empty.
    return archive::create_label(store, "  ", "#000000", 1700000000.0);
  });
  EXPECT_EQ(refused.error(), "invalid query or input: label name cannot be empty");
}

}  // namespace
}  // namespace vantrel::shell
