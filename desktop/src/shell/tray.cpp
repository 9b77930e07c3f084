#include "vantrel/shell/tray.hpp"

#include <fmt/format.h>

#include <ctime>
#include <span>

#include "vantrel/records/events.hpp"
#include "vantrel/shell/app_lock.hpp"
#include "vantrel/shell/main_window.hpp"
#include "vantrel/shell/recording_pause.hpp"
#include "vantrel/shell/runtime_snapshot.hpp"

namespace vantrel::shell {

namespace {

std::string optional_text(const std::optional<std::string>& value) { return value ? "some(" + *value + ")" : "none"; }

struct StatusLine {
  std::string line;
  std::string tooltip;
};

StatusLine status_line(const TrayState& tray) {
  if (tray.database_recovery_mode) {
    return {"\u25CF Timeline Recovery Required", "Vantrel \u2014 Timeline Recovery Required"};
  }
  if (tray.timed_pause_until) {
    const std::string until = format_resume_time(*tray.timed_pause_until);
    return {"\u25CB Paused until " + until, "Vantrel \u2014 Paused until " + until};
  }
  const std::string& state = tray.recording_state;
  if (state == "locked") return {"\u25CB Screen Locked", "Vantrel \u2014 Screen Locked"};
  if (state == "excluded") return {"\u25CF Paused (Excluded App)", "Vantrel \u2014 Paused for excluded app"};
  if (state == "recording") return {"\u25CF Recording", "Vantrel \u2014 Recording"};
  if (state == "attention") return {"\u25CF Not Recording (Attention Needed)", "Vantrel \u2014 Attention Needed"};
  return {"\u25CB Paused", "Vantrel \u2014 Paused"};
}

TrayMenuItem item(std::string id, std::string label) { return TrayMenuItem{std::move(id), std::move(label), true, {}}; }
TrayMenuItem separator() { return TrayMenuItem{}; }

// The submenu's items: timed pauses when none is active, else extensions and resuming.
struct MinutesItem {
  std::string_view id;
  std::uint32_t minutes;
  std::string_view label;
};
constexpr MinutesItem kTimedPauseItems[] = {{"tray-tp-15", 15, "Pause for 15 Minutes"},
                                            {"tray-tp-30", 30, "Pause for 30 Minutes"},
                                            {"tray-tp-60", 60, "Pause for 1 Hour"},
                                            {"tray-tp-120", 120, "Pause for 2 Hours"}};
constexpr MinutesItem kExtensionItems[] = {{"tray-tp-add-5", 5, "Add 5 Minutes"},
                                           {"tray-tp-add-15", 15, "Add 15 Minutes"},
                                           {"tray-tp-add-30", 30, "Add 30 Minutes"}};

TrayMenuItem pause_submenu(bool timed_pause_active) {
  TrayMenuItem submenu{{}, timed_pause_active ? "Timed Pause" : "Pause For", true, {}};
  for (const MinutesItem& entry : timed_pause_active ? std::span<const MinutesItem>(kExtensionItems)
                                                     : std::span<const MinutesItem>(kTimedPauseItems)) {
    submenu.submenu.push_back(item(std::string(entry.id), std::string(entry.label)));
  }
  if (timed_pause_active) submenu.submenu.push_back(item("tray-tp-resume", "Resume Now"));
  return submenu;
}

template <std::size_t N>
std::optional<std::uint32_t> minutes_of(const MinutesItem (&items)[N], std::string_view id) {
  for (const MinutesItem& item : items) {
    if (item.id == id) return item.minutes;
  }
  return std::nullopt;
}

TrayState current_tray_state(ShellApp& app) {
  DesktopAppState& state = app.state();
  return read_tray_state(state, state.clock.unix_seconds_whole());
}

// The window shown in any case; the dialog only while unlocked, as the lock screen shows.
void open_modal(ShellApp& app, std::string_view modal) {
  show_main_window(app);
  if (!app.state().app_lock_engaged.get()) app.emit(records::kOpenModalEvent, records::open_modal_payload(modal));
}


}  // namespace

TrayState read_tray_state(DesktopAppState& state, std::int64_t now) {
  records::RuntimeContractSnapshot snapshot = build_runtime_contract_snapshot(state);
  TrayState tray;
  tray.database_recovery_mode = std::move(snapshot.database_recovery_mode);
  tray.recording_state = std::move(snapshot.recording_state);
  if (const auto pause = state.timed_pause->active_at(now)) tray.timed_pause_until = pause->resumes_at_unix;
  tray.app_lock_enabled = snapshot.app_lock_enabled;
  tray.app_lock_locked = snapshot.app_lock_locked;
  tray.update_available_version = std::move(snapshot.update_available_version);
  return tray;
}

std::string tray_signature(const TrayState& tray) {
  const auto until = tray.timed_pause_until ? std::optional<std::string>(std::to_string(*tray.timed_pause_until))
                                            : std::nullopt;
  return fmt::format("{}|{}|{}|{}|{}|{}|{}", optional_text(tray.database_recovery_mode), tray.recording_state,
                     tray.timed_pause_until.has_value(), optional_text(until), tray.app_lock_enabled,
                     tray.app_lock_locked, optional_text(tray.update_available_version));
}

TrayView build_tray_view(const TrayState& tray) {
  StatusLine status = status_line(tray);
  TrayMenu menu;
  menu.title = status.tooltip;
  TrayMenuItem status_item = item("tray-status", std::move(status.line));
  status_item.enabled = false;
  menu.items.push_back(std::move(status_item));
  menu.items.push_back(separator());
  menu.items.push_back(item("tray-open", tray.database_recovery_mode ? "Open Timeline Recovery" : "Open Timeline"));
  menu.items.push_back(
      item("tray-toggle-pause", tray.recording_state == "recording" ? "Pause Recording" : "Resume Recording"));
  menu.items.push_back(pause_submenu(tray.timed_pause_until.has_value()));
  menu.items.push_back(item("tray-quick-note", "Quick Note"));
  if (tray.app_lock_enabled && !tray.app_lock_locked) menu.items.push_back(item("tray-lock", "Lock Vantrel"));
  menu.items.push_back(separator());
  menu.items.push_back(item("tray-updates", tray.update_available_version
                                                ? "Update Vantrel (v" + *tray.update_available_version + ")\u2026"
                                                : std::string("Check for Updates\u2026")));
  menu.items.push_back(item("tray-settings", "Settings\u2026"));
  menu.items.push_back(separator());
  menu.items.push_back(item("tray-quit", "Quit Vantrel"));
  // The indicator has no left click: a middle click opens the timeline.
  menu.middle_click_item = "tray-open";
  return TrayView{std::move(status.tooltip), std::move(menu), tray_signature(tray)};
}

std::string format_resume_time(std::int64_t resumes_at_unix) {
  const auto seconds = static_cast<std::time_t>(resumes_at_unix);
  std::tm local{};
  if (static_cast<std::int64_t>(seconds) != resumes_at_unix || localtime_r(&seconds, &local) == nullptr) return "later";
  // Written out, so the words stay "AM" and "PM" whatever the locale.
  const int hour = local.tm_hour % 12 == 0 ? 12 : local.tm_hour % 12;
  return fmt::format("{}:{:02} {}", hour, local.tm_min, local.tm_hour < 12 ? "AM" : "PM");
}

void create_tray(ShellApp& app) {
  TrayView view = build_tray_view(current_tray_state(app));
  app.state().tray_signature.set(view.signature);
  app.set_tray_menu(view.menu);
  app.tray_created = true;
}

void refresh_tray(ShellApp& app) {
  app.post_to_ui([&app] { refresh_tray_now(app); });
}

void refresh_tray_now(ShellApp& app) {
  DesktopAppState& state = app.state();
  const std::string signature = tray_signature(current_tray_state(app));
  if (state.tray_signature.get() == signature || !app.tray_created) return;
  TrayView view = build_tray_view(current_tray_state(app));
  app.set_tray_menu(view.menu);
  state.tray_signature.set(std::move(view.signature));
}

void handle_tray_menu_event(ShellApp& app, std::string_view id) {
  // The pause items act also while the app lock is engaged; their results are not shown.
  DesktopAppState& state = app.state();
  if (id == "tray-open") {
    show_main_window(app);
  } else if (id == "tray-toggle-pause") {
    flip_recording_pause(state);
    notify_runtime_state_changed(app);
  } else if (const auto minutes = minutes_of(kTimedPauseItems, id)) {
    (void)start_timed_pause_now(state, *minutes);
    notify_runtime_state_changed(app);
  } else if (const auto extra = minutes_of(kExtensionItems, id)) {
    (void)extend_timed_pause_now(state, *extra);
    notify_runtime_state_changed(app);
  } else if (id == "tray-tp-resume") {
    (void)cancel_timed_pause_now(state);
    notify_runtime_state_changed(app);
  } else if (id == "tray-quick-note") {
    open_modal(app, "note");
  } else if (id == "tray-settings") {
    open_modal(app, "settings");
  } else if (id == "tray-updates") {
    open_modal(app, "settings-updates");
  } else if (id == "tray-lock") {
    if (handle_lock_app_now(state, [&state] { return build_runtime_contract_snapshot(state); })) {
      notify_runtime_state_changed(app);
    }
  } else if (id == "tray-quit") {
    quit_program(app);
  }
}

}  // namespace vantrel::shell
