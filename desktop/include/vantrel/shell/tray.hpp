#pragma once
// The tray icon's menu: the recording state as its first, disabled line and as the tooltip,
// and the everyday actions. The menu is rebuilt only when one of the values it shows changed.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vantrel/shell/app_state.hpp"
#include "vantrel/shell/host.hpp"
#include "vantrel/shell/shell_app.hpp"

namespace vantrel::shell {

// The values the menu shows.
struct TrayState {
  std::optional<std::string> database_recovery_mode;
  std::string recording_state;                   // "recording", "paused", "attention", "excluded", "locked"
  std::optional<std::int64_t> timed_pause_until;  // the resume time of an active timed pause
  bool app_lock_enabled = false;
  bool app_lock_locked = false;
  std::optional<std::string> update_available_version;
  friend bool operator==(const TrayState&, const TrayState&) = default;
};

struct TrayView {
  std::string tooltip;
  TrayMenu menu;  // titled with the tooltip, which the tray shows as its title
  std::string signature;
};

// From a fresh runtime contract snapshot, with the timed pause active at `now` (whole Unix
// seconds).
TrayState read_tray_state(DesktopAppState& state, std::int64_t now);

// The seven values joined by "|", compared only with an earlier signature.
std::string tray_signature(const TrayState& tray);

TrayView build_tray_view(const TrayState& tray);

// A resume time in local time as "%-I:%M %p" ("3:05 PM"); "later" when it is no date.
std::string format_resume_time(std::int64_t resumes_at_unix);

// On the UI thread: the tray's first menu, its signature stored as the last one.
void create_tray(ShellApp& app);
// From any thread, never waiting: a posted refresh_tray_now.
void refresh_tray(ShellApp& app);
// On the UI thread: rebuilds the menu when its signature differs from the last one; nothing
// before the tray exists.
void refresh_tray_now(ShellApp& app);
// On the UI thread: acts on an activated menu item. The pause items act even while the app
// lock is engaged; the items that open a dialog show the window, and open the dialog only
// while unlocked.
void handle_tray_menu_event(ShellApp& app, std::string_view item_id);

}  // namespace vantrel::shell
