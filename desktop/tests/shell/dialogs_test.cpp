// The pickers' rules over a fake of the native dialogs (titles, starting folders, filters,
// answers given only when the dialog answers), and a pool thread's wait for a dialog of the UI
// thread, also when the UI thread drops it unshown.
#include "vantrel/shell/dialogs.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <future>
#include <thread>

#include "command_fixture.hpp"
#include "vantrel/testing/eventually.hpp"
#include "vantrel/testing/files.hpp"

namespace vantrel::shell {
namespace {

namespace fs = std::filesystem;

// Keeps every dialog open until the test answers it.
class FakeDialogs final : public platform::FileDialogs {
 public:
  // Stores the request and its callback and returns at once, so a test can look at what was asked
  // before anything is answered. The lock is needed in the DialogAsker tests, where this runs on
  // the UI thread while the test's thread polls shown().
  void show(platform::FileDialogRequest request, platform::FileDialogAnswer answer) override {
    std::lock_guard lock(mutex_);
    requests_.push_back(std::move(request));
    open_.push_back(std::move(answer));
  }
  // Answers dialogs in the order they were shown, one per call. A dialog must still be open, since
  // front() on an empty deque is undefined.
  void answer_oldest(std::optional<fs::path> chosen) {
    platform::FileDialogAnswer answer;
    {
      std::lock_guard lock(mutex_);
      answer = std::move(open_.front());
      open_.pop_front();
    }
    // Runs after the lock is released: a callback that shows another dialog or reads shown() would
    // otherwise block on the mutex its own thread holds.
    answer(std::move(chosen));
  }
  // Returns a copy, so the caller can walk the list without the lock while more dialogs arrive.
  std::vector<platform::FileDialogRequest> shown() {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  // Drops the noted requests but not the callbacks in open_, so dialogs left unanswered before
  // this call are still first in line for answer_oldest.
  void forget_shown() {
    std::lock_guard lock(mutex_);
    requests_.clear();
  }

 private:
  std::mutex mutex_;
  std::vector<platform::FileDialogRequest> requests_;
  std::deque<platform::FileDialogAnswer> open_;
};

class Pickers : public testing::ArchiveCommandTest {
 protected:
  // Each answer is appended as it comes. A cancel is stored as an empty optional, which keeps it
  // apart from a dialog that has not answered and so adds no entry.
  PickerAnswer recording() {
    return [this](std::optional<std::string> chosen) { answers_.push_back(std::move(chosen)); };
  }
  FakeDialogs dialogs_;
  std::vector<std::optional<std::string>> answers_;
};

TEST_F(Pickers, TheFolderPickerIsTitledAsAskedOrChooseFolderAndStartsInTheDataRoot) {
  handle_pick_folder(*state_, dialogs_, std::nullopt, recording());
  handle_pick_folder(*state_, dialogs_, std::string(), recording());
  handle_pick_folder(*state_, dialogs_, std::string("Move Archive"), recording());
  const auto shown = dialogs_.shown();
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].title, "Choose Folder");
  EXPECT_EQ(shown[1].title, "") << "an empty title is kept";
  EXPECT_EQ(shown[2].title, "Move Archive");
  for (const auto& request : shown) {
    EXPECT_EQ(request.kind, platform::FileDialogKind::Folder);
    EXPECT_EQ(request.start_folder, data_root());
    EXPECT_TRUE(request.filters.empty());
  }
  EXPECT_TRUE(answers_.empty()) << "a picker answers when its dialog does";
  // Two of the three open dialogs are answered, oldest first, so answers_ ends with a path and an
  // empty optional while the third dialog stays open.
  dialogs_.answer_oldest(home_.path() / "chosen");
  dialogs_.answer_oldest(std::nullopt);
  EXPECT_EQ(answers_, (std::vector<std::optional<std::string>>{(home_.path() / "chosen").string(), std::nullopt}));
}

TEST_F(Pickers, BackupPartsOpenOneFileOfTheirKindInTheBackupsFolderWhenItIsOne) {
  struct Case {
    const char* title;
    platform::FileDialogFilter filter;
    // A plain function pointer lets both pickers go through the same three steps with their own
    // title and filter.
    void (*pick)(const DesktopAppState&, platform::FileDialogs&, PickerAnswer);
  };
  const Case cases[] = {
      {"Select Vantrel Backup Key", {"Vantrel Key", "vantrelkey"}, handle_pick_key_file},
      {"Select Vantrel Backup", {"Vantrel Backup", "vantrelbackup"}, handle_pick_backup_file},
  };
  const fs::path backups = data_root() / "backups";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    dialogs_.forget_shown();
    // The first case ends with a real folder here, so the second must clear it to begin again with
    // nothing at this path.
    fs::remove_all(backups);
    c.pick(*state_, dialogs_, recording());  // no backups folder yet
    // The path now exists but is a regular file, which shows that existence alone is not enough
    // for it to become the starting folder.
    vantrel::testing::put_text(backups, "a file, not a folder");
    c.pick(*state_, dialogs_, recording());
    fs::remove(backups);
    fs::create_directories(backups);
    c.pick(*state_, dialogs_, recording());
    const auto shown = dialogs_.shown();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].start_folder, std::nullopt);
    EXPECT_EQ(shown[1].start_folder, std::nullopt);
    EXPECT_EQ(shown[2].start_folder, backups);
    for (const auto& request : shown) {
      EXPECT_EQ(request.kind, platform::FileDialogKind::OpenFile);
      EXPECT_EQ(request.title, c.title);
      EXPECT_EQ(request.filters, std::vector<platform::FileDialogFilter>{c.filter});
    }
  }
}

TEST_F(Pickers, PickersAnswerAlsoWhileTheAppLockIsEngaged) {
  lock();
  handle_pick_backup_file(*state_, dialogs_, recording());
  dialogs_.answer_oldest(home_.path() / "a.vantrelbackup");
  EXPECT_EQ(answers_, (std::vector<std::optional<std::string>>{(home_.path() / "a.vantrelbackup").string()}));
}

// A UI thread of the test's own: runs posted closures in order, or drops them unrun.
class TestUiThread {
 public:
  explicit TestUiThread(bool drop) : drop_(drop) {
    // Started in the constructor's body, when the mutex, condition variable, queue and stop flag
    // it uses have already been constructed.
    thread_ = std::thread([this] {
      for (;;) {
        std::function<void()> task;
        {
          std::unique_lock lock(mutex_);
          cv_.wait(lock, [&] { return stop_ || !tasks_.empty(); });
          // The wait ends with an empty queue only when stop_ is set, so tasks queued before the
          // stop are still run or dropped before the thread ends.
          if (tasks_.empty()) return;
          task = std::move(tasks_.front());
          tasks_.pop_front();
        }
        // A dropped task is destroyed, with everything it captured, at the end of this turn of the
        // loop and outside the lock.
        if (!drop_) task();
      }
    });
  }
  ~TestUiThread() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  UiPost poster() {
    // The closure holds a bare pointer to this object, so it must not be called after the
    // TestUiThread is gone.
    return [this](std::function<void()> task) {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
      cv_.notify_all();
    };
  }

 private:
  bool drop_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> tasks_;
  bool stop_ = false;
  std::thread thread_;
};

TEST(DialogAsker, APoolThreadWaitsForTheDialogShownOnTheUiThread) {
  auto dialogs = std::make_shared<FakeDialogs>();
  TestUiThread ui(false);
  const DialogAsker ask = dialog_asker_on_ui_thread(dialogs, ui.poster());
  // The async policy forces a thread of its own. A deferred call would not start until get(), and
  // no dialog would ever be shown. The future is declared after ui, so its destructor waits for
  // the call before the UI thread is stopped.
  auto waiting = std::async(std::launch::async, [&] { return ask({.title = "Save Image As"}); });
  ASSERT_TRUE(vantrel::testing::eventually([&] { return !dialogs->shown().empty(); }, std::chrono::seconds(20)));
  // A zero wait just polls: timeout means the call has started and is still blocked although its
  // dialog is already showing.
  EXPECT_EQ(waiting.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "waits for the user";
  EXPECT_EQ(dialogs->shown().front().title, "Save Image As");
  dialogs->answer_oldest(fs::path("/home/user/picture.png"));
  EXPECT_EQ(waiting.get(), fs::path("/home/user/picture.png"));
}

TEST(DialogAsker, ADialogTheUiThreadDropsUnshownAnswersNone) {
  auto dialogs = std::make_shared<FakeDialogs>();
  TestUiThread ui(true);
  const DialogAsker ask = dialog_asker_on_ui_thread(dialogs, ui.poster());
  auto waiting = std::async(std::launch::async, [&] { return ask({.title = "Save Image As"}); });
  // Nobody answers a dialog in this test, so the call can become ready only because the posted
  // task was thrown away.
  ASSERT_EQ(waiting.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(waiting.get(), std::nullopt);
  EXPECT_TRUE(dialogs->shown().empty());
}

}  // namespace
}  // namespace vantrel::shell
