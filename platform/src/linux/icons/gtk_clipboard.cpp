// The clipboard through GTK, whose calls belong on the UI thread: the image is handed to the
// default main context and this thread waits for its answer.

#include <gtk/gtk.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "clipboard_image.hpp"

namespace vantrel::platform {

namespace {

constexpr auto kAnswerTimeout = std::chrono::seconds(5);

// Shared by the waiting caller and the UI thread; whichever finishes last frees it.
struct ClipboardRequest {
  std::vector<std::uint8_t> pixels;
  int width = 0;
  int height = 0;
  std::mutex mutex;
  std::condition_variable answered_cv;
  bool answered = false;
  bool abandoned = false;  // the caller gave up waiting: the image must not appear later
  bool copied = false;
};

bool put_on_clipboard(ClipboardRequest& request) {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return false;
  GtkClipboard* clipboard = gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD);
  if (clipboard == nullptr) return false;
  // The clipboard keeps the image itself, so it gets pixels of its own; it offers them as
  // image/png among other image types.
  g_autoptr(GBytes) bytes = g_bytes_new(request.pixels.data(), request.pixels.size());
  g_autoptr(GdkPixbuf) pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, request.width,
                                                          request.height, request.width * 4);
  if (pixbuf == nullptr) return false;
  gtk_clipboard_set_image(clipboard, pixbuf);
  return true;
}

gboolean run_on_ui_thread(gpointer data) {
  auto* held = static_cast<std::shared_ptr<ClipboardRequest>*>(data);
  ClipboardRequest& request = **held;
  std::unique_lock lock(request.mutex);
  if (!request.abandoned) request.copied = put_on_clipboard(request);
  request.answered = true;
  request.answered_cv.notify_all();
  return G_SOURCE_REMOVE;
}

void release_request(gpointer data) { delete static_cast<std::shared_ptr<ClipboardRequest>*>(data); }

}  // namespace

Result<void, ClipboardError> set_clipboard_rgba_image(std::uint32_t width, std::uint32_t height,
                                                      std::span<const std::uint8_t> rgba) {
  auto pixels = opaque_clipboard_pixels(width, height, rgba);
  if (!pixels) return fail(pixels.error());
  auto request = std::make_shared<ClipboardRequest>();
  request->pixels = std::move(*pixels);
  request->width = static_cast<int>(width);
  request->height = static_cast<int>(height);
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_on_ui_thread, new std::shared_ptr(request),
                             release_request);
  std::unique_lock lock(request->mutex);
  const bool answered = request->answered_cv.wait_for(lock, kAnswerTimeout, [&] { return request->answered; });
  if (!answered) request->abandoned = true;
  if (!request->copied) return fail(ClipboardError{"Unable to open clipboard"});
  return {};
}

}  // namespace vantrel::platform
