#pragma once
// The main window ("main"): sized once to its monitor, shown and raised, hidden with the app
// lock engaged on the way, toggled from the tray; and the runtime's event sink, which turns
// shortcuts and deep links into window actions and forwards the rest to the page.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "vantrel/runtime/ui_event_sink.hpp"
#include "vantrel/shell/host.hpp"
#include "vantrel/shell/shell_app.hpp"

namespace vantrel::shell {

// The logical size for a monitor larger than 1600 x 860 logical pixels: 0.72 of its width
// within 1200..2200 and 0.80 of its height within 780..1120, rounded; nothing for a smaller one.
// A scale factor below 1 counts as 1.
std::optional<std::pair<int, int>> main_window_size_for_monitor(const MonitorGeometry& monitor);

// The size to open at when it is not the configured one: the monitor's own size when it is large
// enough, and never more than the monitor's work area, so a small screen shows the whole window.
std::optional<std::pair<int, int>> main_window_opening_size(const MonitorGeometry& monitor,
                                                            std::pair<int, int> configured);

// On the UI thread: sizes and centers the window when it should open at another size than the
// configured one.
void fit_main_window_to_monitor(Host& host, std::pair<int, int> configured);
// On the UI thread: un-minimise, show, bring to the front, focus.
void show_main_window_now(Host& host);
// On the UI thread: hides a window that is visible and not minimised (engaging the app lock
// first), shows it otherwise.
void apply_main_window_action(ShellApp& app);

// From any thread: the two above as posted tasks.
void show_main_window(ShellApp& app);
void toggle_main_window(ShellApp& app);

// Body of `hide_main_window`: engages the app lock (telling the tray and the page when it
// locked now) and hides the window. Always succeeds.
void handle_hide_main_window(ShellApp& app);

// The tray refreshed and "vantrel://runtime-state-changed" with {} sent to the page, both as
// posted UI tasks.
void notify_runtime_state_changed(ShellApp& app);

// What the runtime's threads call with an event for the UI (`route_shell_event_to_ui`). On
// the calling thread it only reads or engages the app lock; showing, toggling, the tray and
// the page are posted, so a runtime thread never waits for the UI thread.
class RuntimeEventSink final : public runtime::UiEventSink {
 public:
  explicit RuntimeEventSink(std::shared_ptr<ShellApp> app) : app_(std::move(app)) {}
  void emit_event(std::string_view event, std::string payload_json) override;

 private:
  std::shared_ptr<ShellApp> app_;
};

}  // namespace vantrel::shell
