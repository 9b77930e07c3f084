// The dialogs on GtkFileChooserNative: the desktop portal when the session uses one, GTK's own
// dialog otherwise. Each is answered from its response signal, never by a nested main loop.

#include <gtk/gtk.h>

#include <string>
#include <utility>

#include "vantrel/platform/file_dialogs.hpp"

namespace vantrel::platform {

namespace {

namespace fs = std::filesystem;

// The answer of one open dialog. Whatever ends the dialog ends this too, so an answer is given
// also when no response ever came.
class PendingAnswer {
 public:
  explicit PendingAnswer(FileDialogAnswer answer) : answer_(std::move(answer)) {}
  PendingAnswer(const PendingAnswer&) = delete;
  PendingAnswer& operator=(const PendingAnswer&) = delete;
  ~PendingAnswer() { give(std::nullopt); }

  void give(std::optional<fs::path> chosen) {
    if (!answer_) return;
    FileDialogAnswer answer = std::move(answer_);
    answer_ = nullptr;
    answer(std::move(chosen));
  }

 private:
  FileDialogAnswer answer_;
};

GtkFileChooserAction action_of(FileDialogKind kind) {
  switch (kind) {
    case FileDialogKind::Folder: return GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
    case FileDialogKind::SaveFile: return GTK_FILE_CHOOSER_ACTION_SAVE;
    case FileDialogKind::OpenFile: break;
  }
  return GTK_FILE_CHOOSER_ACTION_OPEN;
}

const char* accept_label_of(FileDialogKind kind) {
  switch (kind) {
    case FileDialogKind::Folder: return "_Select";
    case FileDialogKind::SaveFile: return "_Save";
    case FileDialogKind::OpenFile: break;
  }
  return "_Open";
}

// "*.png" in every mix of letter case, as GTK 3's patterns are case-sensitive.
std::string any_case_pattern(const std::string& extension) {
  std::string pattern = "*.";
  for (const char c : extension) {
    if (g_ascii_isalpha(c)) {
      pattern += '[';
      pattern += g_ascii_tolower(c);
      pattern += g_ascii_toupper(c);
      pattern += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') {
      pattern += '[';
      pattern += c;
      pattern += ']';
    } else {
      pattern += c;
    }
  }
  return pattern;
}

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::optional<fs::path> chosen;
  if (response == GTK_RESPONSE_ACCEPT) {
    if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)); name != nullptr) {
      chosen = fs::path(name);
      g_free(name);
    }
  }
  static_cast<PendingAnswer*>(data)->give(std::move(chosen));
  // The dialog's one reference: its end releases the pending answer with it.
  g_object_unref(dialog);
}

void release_answer(gpointer data, GClosure*) { delete static_cast<PendingAnswer*>(data); }

class NativeFileDialogs final : public FileDialogs {
 public:
  explicit NativeFileDialogs(DialogParent parent) : parent_(std::move(parent)) {}

  void show(FileDialogRequest request, FileDialogAnswer answer) override {
    GtkWindow* parent = parent_ ? static_cast<GtkWindow*>(parent_()) : nullptr;
    GtkFileChooserNative* native = gtk_file_chooser_native_new(
        request.title.c_str(), parent, action_of(request.kind), accept_label_of(request.kind), "_Cancel");
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    gtk_file_chooser_set_select_multiple(chooser, FALSE);
    if (request.start_folder) gtk_file_chooser_set_current_folder(chooser, request.start_folder->c_str());
    if (request.kind == FileDialogKind::SaveFile) {
      gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
      if (request.default_name) gtk_file_chooser_set_current_name(chooser, request.default_name->c_str());
    }
    for (const FileDialogFilter& filter : request.filters) {
      GtkFileFilter* gtk_filter = gtk_file_filter_new();
      gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
      gtk_file_filter_add_pattern(gtk_filter, any_case_pattern(filter.extension).c_str());
      gtk_file_chooser_add_filter(chooser, gtk_filter);  // takes the floating reference
    }
    g_signal_connect_data(native, "response", G_CALLBACK(on_response), new PendingAnswer(std::move(answer)),
                          release_answer, GConnectFlags{});
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
  }

 private:
  DialogParent parent_;
};

}  // namespace

std::unique_ptr<FileDialogs> make_native_file_dialogs(DialogParent parent) {
  return std::make_unique<NativeFileDialogs>(std::move(parent));
}

}  // namespace vantrel::platform
