#include "vantrel/shell/shell_app.hpp"

#include "vantrel/shell/live_runtime.hpp"
#include "vantrel/shell/main_window.hpp"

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
