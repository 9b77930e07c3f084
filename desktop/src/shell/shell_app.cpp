#include "vantrel/shell/shell_app.hpp"

#include "vantrel/shell/live_runtime.hpp"
#include "vantrel/shell/main_window.hpp"

namespace vantrel::shell {

ShellApp::ShellApp(Host& host, std::shared_ptr<DesktopAppState> state) : host_(host), state_(std::move(state)) {
  // Emptying the media caches also empties the web view's memory cache.
  state_->media_cache->set_web_view_purge([this] { clear_web_view_caches(); });
}

ShellApp::~ShellApp() { close(); }

void ShellApp::post_to_ui(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  if (Host* host = open_host()) host->post_to_ui(std::move(task));
}

bool ShellApp::emit(std::string_view event, std::string payload_json) {
  std::lock_guard lock(mutex_);
  Host* host = open_host();
  return host != nullptr && host->emit(event, std::move(payload_json));
}

void ShellApp::clear_web_view_caches() {
  std::lock_guard lock(mutex_);
  if (Host* host = open_host()) host->clear_web_view_caches();
}

void ShellApp::exit_with_code(int code) {
  std::lock_guard lock(mutex_);
  if (Host* host = open_host()) host->exit_with_code(code);
}

void ShellApp::show_main_window() {
  if (Host* host = open_host()) host->show_main_window();
}
void ShellApp::hide_main_window() {
  if (Host* host = open_host()) host->hide_main_window();
}
void ShellApp::unminimise_main_window() {
  if (Host* host = open_host()) host->unminimise_main_window();
}
void ShellApp::focus_main_window() {
  if (Host* host = open_host()) host->focus_main_window();
}
void ShellApp::center_main_window() {
  if (Host* host = open_host()) host->center_main_window();
}
void ShellApp::set_main_window_size(int logical_width, int logical_height) {
  if (Host* host = open_host()) host->set_main_window_size(logical_width, logical_height);
}
bool ShellApp::is_main_window_visible() const {
  const Host* host = open_host();
  return host != nullptr && host->is_main_window_visible();
}
bool ShellApp::is_main_window_minimised() const {
  const Host* host = open_host();
  return host != nullptr && host->is_main_window_minimised();
}
void ShellApp::bring_main_window_to_front() {
  if (Host* host = open_host()) host->bring_main_window_to_front();
}
std::optional<MonitorGeometry> ShellApp::main_window_monitor() const {
  const Host* host = open_host();
  return host != nullptr ? host->main_window_monitor() : std::nullopt;
}
void ShellApp::set_tray_menu(const TrayMenu& menu) {
  if (Host* host = open_host()) host->set_tray_menu(menu);
}

void ShellApp::close() {
  state_->media_cache->set_web_view_purge({});
  std::lock_guard lock(mutex_);
  open_ = false;
}

void ShellApp::start_live_runtime() {
  auto sink = std::make_shared<RuntimeEventSink>(shared_from_this());
  if (runtime_platform) {
    shell::start_live_runtime(state_, std::move(sink), runtime_platform);
  } else {
    shell::start_live_runtime(state_, std::move(sink));
  }
}

void quit_program(ShellApp& app) {
  handle_quit_app(app.state(), [&app](int code) { app.exit_with_code(code); });
}

}  // namespace vantrel::shell
