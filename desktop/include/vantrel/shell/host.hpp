#pragma once
// What the program's logic asks of the window system: the main window, posts to the UI
// thread, events to the page, the tray menu and the program's end. The web-view host
// implements it on GTK and WebKit; tests use a fake.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::shell {

struct TrayMenuItem {
  std::string id;  // empty for a separator
  std::string label;
  bool enabled = true;
};

struct MonitorGeometry {
  int physical_width = 0;
  int physical_height = 0;
  double scale_factor = 1.0;
};

struct TrayMenu {
  std::string title;  // shown as the indicator's title and tooltip
  std::vector<TrayMenuItem> items;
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

}  // namespace vantrel::shell
