// The native dialogs under Xvfb: a dialog is shown from the UI thread without blocking it, found
// among GTK's toplevels, checked (kind, title, parent, folder, name, filters) and answered by
// choosing or cancelling, as a user would.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "vantrel/platform/file_dialogs.hpp"
#include "vantrel/testing/eventually.hpp"
#include "vantrel/testing/gtk_desktop.hpp"
#include "vantrel/testing/temp_folder.hpp"

namespace vantrel::platform {
namespace {

namespace fs = std::filesystem;
using vantrel::testing::on_ui_thread;

// This runs during static initialization, so the environment is registered before RUN_ALL_TESTS
// starts. GoogleTest owns the pointer from then on and deletes it; nothing here may do so. The
// variable exists just to hold the result of that call.
[[maybe_unused]] auto* const desktop = ::testing::AddGlobalTestEnvironment(new vantrel::testing::GtkDesktop);

// An upper bound, not a delay: the waits that use it poll and return as soon as their condition
// holds, so a passing test rarely comes near it.
constexpr auto kDialogWait = std::chrono::seconds(30);

// What a user sees of the dialog shown.
struct ShownDialog {
  std::string title;
  bool modal = false;
  bool over_parent = false;
  GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
  std::string folder;
  std::string name;                  // the save dialog's name field
  std::vector<std::string> filters;  // "name: pattern"
};

// Takes ownership of a string GTK allocated: the text is copied out before g_free releases it. A
// null pointer, GTK's way of saying there is none, becomes an empty string, and g_free accepts
// null.
std::string text_of(gchar* owned) {
  std::string text = owned != nullptr ? owned : "";
  g_free(owned);
  return text;
}

// GTK 3 has no getter for a filter's patterns, so each filter is serialized to a GVariant and read
// back from there. A filter called "PNG Image" with one rule comes out as "PNG Image:
// *.[pP][nN][gG]"; further rules would follow, separated by spaces.
std::vector<std::string> filters_of(GtkFileChooser* chooser) {
  std::vector<std::string> out;
  GSList* filters = gtk_file_chooser_list_filters(chooser);
  for (GSList* f = filters; f != nullptr; f = f->next) {
    GVariant* description = gtk_file_filter_to_gvariant(GTK_FILE_FILTER(f->data));
    const gchar* name = nullptr;
    GVariantIter* rules = nullptr;
    // The & in the format borrows the name from the variant, so it has to be copied into line
    // before the variant is released. The iterator is a new object and needs its own free.
    g_variant_get(description, "(&sa(us))", &name, &rules);
    std::string line = std::string(name) + ":";
    guint32 kind = 0;
    const gchar* rule = nullptr;
    while (g_variant_iter_next(rules, "(u&s)", &kind, &rule)) line += " " + std::string(rule);
    g_variant_iter_free(rules);
    g_variant_unref(description);
    out.push_back(line);
  }
  // The caller owns just the list cells; the filters themselves stay with the chooser and must not
  // be unreferenced here.
  g_slist_free(filters);
  return out;
}

// The test body runs on its own thread and reaches GTK through on_ui_thread. Answers arrive in a
// callback and are read from the test thread, so answers_ is guarded by mutex_. A test calls show,
// find_dialog, inspect and answer in that order, then compares what was collected.
class NativeFileDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    parent_ = on_ui_thread([] {
      GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
      gtk_window_set_title(GTK_WINDOW(window), "main");
      gtk_widget_show(window);
      return window;
    });
    // The parent is handed over as a function that reads parent_ when called, so SetUp must have
    // set parent_ before a dialog is shown.
    dialogs_ = make_native_file_dialogs([this] { return static_cast<void*>(parent_); });
  }
  void TearDown() override {
    on_ui_thread([this] { gtk_widget_destroy(parent_); });
  }

  // Shows `request` from the UI thread; true when show() returned before any answer came.
  bool show(FileDialogRequest request) {
    return on_ui_thread([&] {
      dialogs_->show(std::move(request), [this](std::optional<fs::path> chosen) {
        std::lock_guard lock(mutex_);
        answers_.push_back(std::move(chosen));
      });
      // Locked after show() has returned, never around it: the callback takes the same
      // non-recursive mutex, and an answer given inside show() would deadlock. Such an answer
      // makes this return false.
      std::lock_guard lock(mutex_);
      return answers_.empty();
    });
  }

  // The visible file-chooser dialog, once GTK has mapped it.
  GtkFileChooserDialog* find_dialog() {
    GtkFileChooserDialog* found = nullptr;
    vantrel::testing::eventually(
        [&] {
          // The search runs as one task on the UI thread, so the list of windows cannot change
          // during the walk. With no mapped dialog it gives null and is tried again 20 ms later;
          // after kDialogWait the caller receives null.
          found = on_ui_thread([]() -> GtkFileChooserDialog* {
            GtkFileChooserDialog* dialog = nullptr;
            GList* windows = gtk_window_list_toplevels();
            for (GList* w = windows; w != nullptr; w = w->next) {
              if (GTK_IS_FILE_CHOOSER_DIALOG(w->data) && gtk_widget_get_mapped(GTK_WIDGET(w->data))) {
                dialog = GTK_FILE_CHOOSER_DIALOG(w->data);
              }
            }
            g_list_free(windows);
            return dialog;
          });
          return found != nullptr;
        },
        kDialogWait, std::chrono::milliseconds(20));
    return found;
  }

  // Reads the whole dialog in a single UI-thread task and returns plain copies, so the test can
  // compare them without touching GTK again.
  ShownDialog inspect(GtkFileChooserDialog* dialog) {
    return on_ui_thread([&] {
      GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
      ShownDialog shown;
      // GTK returns null for a window without a title, and building a std::string from null is
      // undefined.
      shown.title = gtk_window_get_title(GTK_WINDOW(dialog)) != nullptr ? gtk_window_get_title(GTK_WINDOW(dialog)) : "";
      shown.modal = gtk_window_get_modal(GTK_WINDOW(dialog)) != FALSE;
      shown.over_parent = gtk_window_get_transient_for(GTK_WINDOW(dialog)) == GTK_WINDOW(parent_);
      shown.action = gtk_file_chooser_get_action(chooser);
      shown.folder = text_of(gtk_file_chooser_get_current_folder(chooser));
      // The name field belongs to save dialogs. For other kinds name stays empty, which is what
      // the test expects when a case has no default name.
      if (shown.action == GTK_FILE_CHOOSER_ACTION_SAVE) {
        shown.name = text_of(gtk_file_chooser_get_current_name(chooser));
      }
      shown.filters = filters_of(chooser);
      return shown;
    });
  }

  // Makes `path` the dialog's choice the way its own widgets would, then presses the button
  // answering `response`. The dialog reads folders in the background and ignores a press that
  // comes while what it shows is still changing, so, like a user, the test presses again until
  // the dialog has answered. An answered dialog is gone: each step looks first, on the UI thread
  // where the answer comes.
  void answer(GtkFileChooserDialog* dialog, FileDialogKind kind, const std::optional<fs::path>& path, int response) {
    const auto deadline = std::chrono::steady_clock::now() + kDialogWait;
    // One round chooses, waits for the choice to show, presses, then allows two seconds for the
    // answer. Rounds repeat until an answer comes or the deadline passes. The ASSERT below leaves
    // just this method, so the caller still compares the answers afterwards.
    do {
      // Cancelling passes no path and goes straight to the press.
      if (path) {
        choose(dialog, kind, *path);
        ASSERT_TRUE(vantrel::testing::eventually(
            [&] {
              // The order of the || matters: once an earlier press has been answered the dialog
              // may be destroyed, and the short circuit keeps its file name from being read.
              return on_ui_thread([&] {
                return answered() || text_of(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) == path->string();
              });
            },
            kDialogWait, std::chrono::milliseconds(20)));
      }
      on_ui_thread([&] {
        if (!answered()) gtk_dialog_response(GTK_DIALOG(dialog), response);
      });
    } while (!answered_within(std::chrono::seconds(2)) && std::chrono::steady_clock::now() < deadline);
  }

  // Sets the choice differently for each kind. A folder dialog is moved into the folder, which
  // then counts as its file name. An open dialog selects a file that must exist. A save dialog
  // needs two calls, as its name field takes a bare name: start/Saved.png is split into start and
  // Saved.png.
  void choose(GtkFileChooserDialog* dialog, FileDialogKind kind, const fs::path& path) {
    on_ui_thread([&] {
      if (answered()) return;
      GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
      switch (kind) {
        case FileDialogKind::Folder:
          gtk_file_chooser_set_current_folder(chooser, path.c_str());
          break;
        case FileDialogKind::OpenFile:
          gtk_file_chooser_select_filename(chooser, path.c_str());
          break;
        case FileDialogKind::SaveFile:
          gtk_file_chooser_set_current_folder(chooser, path.parent_path().c_str());
          gtk_file_chooser_set_current_name(chooser, path.filename().c_str());
          break;
      }
    });
  }

  // Takes mutex_ itself, so it must not be called while the lock is held.
  bool answered() {
    std::lock_guard lock(mutex_);
    return !answers_.empty();
  }
  bool answered_within(std::chrono::milliseconds wait) {
    return vantrel::testing::eventually([&] { return answered(); }, wait, std::chrono::milliseconds(5));
  }

  // Waits for the first answer, then returns a copy of the whole list, so a second answer already
  // received makes the comparison fail. On a time-out the list is empty, which also differs from
  // what is expected.
  std::vector<std::optional<fs::path>> answers_after_one() {
    vantrel::testing::eventually(
        [&] {
          std::lock_guard lock(mutex_);
          return !answers_.empty();
        },
        kDialogWait, std::chrono::milliseconds(5));
    std::lock_guard lock(mutex_);
    return answers_;
  }

  // Whether the dialog is no longer among the mapped toplevels; the pointer is only compared, as
  // the dialog may be gone.
  bool dialog_gone(GtkFileChooserDialog* dialog) {
    return vantrel::testing::eventually(
        [&] {
          return on_ui_thread([&] {
            GList* windows = gtk_window_list_toplevels();
            bool visible = false;
            for (GList* w = windows; w != nullptr; w = w->next) {
              // The comparison comes first, so the pointer is used as a widget just when it was
              // found among the living toplevels.
              visible = visible || (w->data == dialog && gtk_widget_get_mapped(GTK_WIDGET(dialog)));
            }
            g_list_free(windows);
            return !visible;
          });
        },
        kDialogWait, std::chrono::milliseconds(20));
  }

  vantrel::testing::TempFolder folder_{"vantrel-dialogs"};
  GtkWidget* parent_ = nullptr;
  std::unique_ptr<FileDialogs> dialogs_;
  std::mutex mutex_;
  std::vector<std::optional<fs::path>> answers_;
};

// One row of the table: what to ask for, how the dialog should then look, and what to pick in it.
struct DialogCase {
  const char* name;
  FileDialogKind kind;
  GtkFileChooserAction action;
  std::vector<FileDialogFilter> filters;
  // Extensions are expected as patterns that ignore case, with a bracket pair per letter: png
  // becomes *.[pP][nN][gG].
  std::vector<std::string> shown_filters;
  std::optional<std::string> default_name;
  const char* chosen;  // below the test's folder
};

// The save row picks Saved.png although Vantrel-frame.png is offered, so an answer that merely
// echoed the default name would fail.
std::vector<DialogCase> dialog_cases() {
  return {
      {"folder", FileDialogKind::Folder, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, {}, {}, std::nullopt, "picked"},
      {"open",
       FileDialogKind::OpenFile,
       GTK_FILE_CHOOSER_ACTION_OPEN,
       {{"Vantrel Key", "vantrelkey"}},
       {"Vantrel Key: *.[vV][aA][nN][tT][rR][eE][lL][kK][eE][yY]"},
       std::nullopt,
       "backup.vantrelkey"},
      {"save",
       FileDialogKind::SaveFile,
       GTK_FILE_CHOOSER_ACTION_SAVE,
       {{"PNG Image", "png"}, {"WebP Image", "webp"}},
       {"PNG Image: *.[pP][nN][gG]", "WebP Image: *.[wW][eE][bB][pP]"},
       "Vantrel-frame.png",
       "Saved.png"},
  };
}

TEST_F(NativeFileDialogs, EachKindShowsOverTheMainWindowAsAskedAndAnswersTheChosenPath) {
  for (const DialogCase& c : dialog_cases()) {
    SCOPED_TRACE(c.name);
    // show() and answered() look at the whole list, so an answer left from the previous case would
    // read as one to this dialog.
    answers_.clear();
    const fs::path start = folder_.path() / c.name;
    // Creates the case's start folder along with the folder the first case picks. The file written
    // next is there for the open dialog to select.
    fs::create_directories(start / "picked");
    std::ofstream(start / "backup.vantrelkey") << "key";

    ASSERT_TRUE(show({c.kind, std::string("Title of ") + c.name, start, c.default_name, c.filters}))
        << "answered before the user could";
    GtkFileChooserDialog* dialog = find_dialog();
    ASSERT_NE(dialog, nullptr);
    const ShownDialog shown = inspect(dialog);
    EXPECT_EQ(shown.title, std::string("Title of ") + c.name);
    EXPECT_TRUE(shown.modal);
    EXPECT_TRUE(shown.over_parent);
    EXPECT_EQ(shown.action, c.action);
    EXPECT_EQ(shown.folder, start.string());
    EXPECT_EQ(shown.name, c.default_name.value_or(""));
    EXPECT_EQ(shown.filters, c.shown_filters);

    const fs::path chosen = start / c.chosen;
    answer(dialog, c.kind, chosen, GTK_RESPONSE_ACCEPT);
    EXPECT_EQ(answers_after_one(), (std::vector<std::optional<fs::path>>{chosen}));
    EXPECT_TRUE(dialog_gone(dialog));
  }
}

TEST_F(NativeFileDialogs, CancellingOrClosingAnswersNothingOnce) {
  // GTK sends GTK_RESPONSE_DELETE_EVENT when a dialog is closed through its window frame rather
  // than by a button.
  for (const int response : {GTK_RESPONSE_CANCEL, GTK_RESPONSE_DELETE_EVENT}) {
    SCOPED_TRACE(response);
    answers_.clear();
    ASSERT_TRUE(show({FileDialogKind::OpenFile, "", std::nullopt, std::nullopt, {}}));
    GtkFileChooserDialog* dialog = find_dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(inspect(dialog).title, "") << "an empty title stays empty";
    answer(dialog, FileDialogKind::OpenFile, std::nullopt, response);
    // A list holding one nullopt means a single answer without a path; an empty list would mean
    // that no answer came.
    EXPECT_EQ(answers_after_one(), (std::vector<std::optional<fs::path>>{std::nullopt}));
    EXPECT_TRUE(dialog_gone(dialog));
  }
}

}  // namespace
}  // namespace vantrel::platform
