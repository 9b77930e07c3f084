#include "vantrel/shell/shell_app.hpp"

namespace vantrel::shell {

ShellApp::ShellApp(Host& host, std::shared_ptr<DesktopAppState> state) : host_(host), state_(std::move(state)) {
  // Emptying the media caches also empties the web view's memory cache, on the UI thread.
  state_->media_cache->set_web_view_purge([this] { post([this] { host_.clear_web_view_caches(); }); });
}

ShellApp::~ShellApp() { close(); }

void ShellApp::post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  if (open_) host_.post_to_ui(std::move(task));
}

void ShellApp::emit(std::string_view event, std::string payload_json) {
  std::lock_guard lock(mutex_);
  if (open_) host_.emit(event, std::move(payload_json));
}

void ShellApp::exit_with_code(int code) {
  std::lock_guard lock(mutex_);
  if (open_) host_.exit_with_code(code);
}

void ShellApp::close() {
  state_->media_cache->set_web_view_purge({});
  std::lock_guard lock(mutex_);
  open_ = false;
}

void quit_program(ShellApp& app) {
  if (app.live_runtime.stop) app.live_runtime.stop(app.state());
  app.exit_with_code(0);
}

}  // namespace vantrel::shell
