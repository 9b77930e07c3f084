#pragma once
// What the program's logic asks of the window system: the main window, posts to the UI
// thread, events to the page, the tray menu and the program's end; and, for start-up, the
// custom schemes, the command bridge and the window's and tray's events. The web-view host
// implements it on GTK and WebKit; tests use a fake.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantrel::shell {

struct TrayMenuItem {
  std::string id;  // empty for a separator, and for a submenu's own item
  std::string label;
  bool enabled = true;
  std::vector<TrayMenuItem> submenu;  // when not empty, the item opens these
};

struct MonitorGeometry {
  int physical_width = 0;
  int physical_height = 0;
  double scale_factor = 1.0;
  // The part of the monitor windows may use (without panels), in logical pixels; 0 when unknown.
  int work_width = 0;
  int work_height = 0;
};

struct TrayMenu {
  std::string title;  // shown as the indicator's title and tooltip
  std::vector<TrayMenuItem> items;
  std::string middle_click_item;  // the id of the item a middle click on the icon activates
};

class Host {
 public:
  virtual ~Host() = default;

  // Runs `task` on the UI thread; callable from any thread, never waits.
  virtual void post_to_ui(std::function<void()> task) = 0;
  // Calls the page's event function with the event name and its JSON payload; callable from
  // any thread (posted). False when the event cannot be delivered (no page).
  virtual bool emit(std::string_view event, std::string payload_json) = 0;

  // Requests to the main window ("main"); UI thread only.
  virtual void show_main_window() = 0;
  virtual void hide_main_window() = 0;
  virtual void unminimise_main_window() = 0;
  virtual void focus_main_window() = 0;
  virtual void center_main_window() = 0;
  virtual void set_main_window_size(int logical_width, int logical_height) = 0;
  [[nodiscard]] virtual bool is_main_window_visible() const = 0;
  [[nodiscard]] virtual bool is_main_window_minimised() const = 0;
  // Presents the window and asks the window manager to activate it (_NET_ACTIVE_WINDOW).
  virtual void bring_main_window_to_front() = 0;
  // The monitor the window is on, else the primary one.
  [[nodiscard]] virtual std::optional<MonitorGeometry> main_window_monitor() const = 0;

  // Replaces the tray's menu; UI thread only. Activated items reach the tray handler by id.
  virtual void set_tray_menu(const TrayMenu& menu) = 0;

  // Empties the web view's in-memory resource caches, so no decoded image outlives a lock,
  // a deletion or a change of archive.
  virtual void clear_web_view_caches() = 0;

  // Ends the program with `code`: window and tray go, the loop ends. From another thread the
  // process ends by itself if the loop still runs 5 s later.
  virtual void exit_with_code(int code) = 0;
};

struct SchemeResponse {
  int status = 200;
  std::string content_type;
  std::string cache_control;
  // Immutable and shared, so a cached image is answered without a copy; none is empty.
  std::shared_ptr<const std::vector<std::uint8_t>> body;
  std::vector<std::pair<std::string, std::string>> headers;  // further response headers
};

// Answers one scheme request once, from any thread. Dropped unanswered it answers 500, so no
// request of the page waits for ever; a second answer is ignored.
class SchemeResponder {
 public:
  using Send = std::function<void(SchemeResponse)>;
  explicit SchemeResponder(Send send) : send_(std::move(send)) {}
  SchemeResponder(SchemeResponder&& other) noexcept : send_(std::exchange(other.send_, nullptr)) {}
  SchemeResponder& operator=(SchemeResponder&& other) noexcept {
    if (this != &other) {
      answer_unanswered();
      send_ = std::exchange(other.send_, nullptr);
    }
    return *this;
  }
  SchemeResponder(const SchemeResponder&) = delete;
  SchemeResponder& operator=(const SchemeResponder&) = delete;
  ~SchemeResponder() { answer_unanswered(); }

  void respond(SchemeResponse response) {
    if (Send send = std::exchange(send_, nullptr)) send(std::move(response));
  }

 private:
  void answer_unanswered() {
    if (send_) respond({500, "text/plain; charset=utf-8", "no-store", nullptr, {}});
  }
  Send send_;
};

// Called with the request's URI as text on the UI thread; answers through the responder, now
// or later from another thread.
using SchemeHandler = std::function<void(std::string uri, SchemeResponder responder)>;
// One bridge message from the page and the function that sends its reply (a JSON text).
using BridgeHandler = std::function<void(std::string message, std::function<void(std::string reply)> reply)>;

// The host as start-up configures and runs it. Every setter is called before run().
class ProgramHost : public Host {
 public:
  // A scheme served by `handler`, secure and CORS-enabled like the page's own.
  virtual void register_scheme(const std::string& scheme, SchemeHandler handler) = 0;
  virtual void set_bridge(BridgeHandler handler) = 0;
  // Close requests of the main window: return true to keep it open.
  virtual void set_close_handler(std::function<bool()> cancel_close) = 0;
  virtual void set_destroyed_handler(std::function<void()> destroyed) = 0;
  // Activated tray items by id.
  virtual void set_tray_handler(std::function<void(const std::string& item_id)> activated) = 0;
  virtual void load_ui() = 0;
  // The main window as the toolkit knows it (a GtkWindow*), for dialogs shown over it; null once
  // it is gone. UI thread only.
  [[nodiscard]] virtual void* main_window_handle() const = 0;
  // Runs the main loop until exit_with_code, or until the main window is destroyed; returns
  // the exit code.
  virtual int run() = 0;
};

}  // namespace vantrel::shell
