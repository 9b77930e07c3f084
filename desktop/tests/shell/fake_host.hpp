#pragma once
// The window system for the shell's tests: the test's thread is the UI thread. Posted tasks
// wait in a queue until the test (or run()) drains it; window requests change a visible and
// minimised state and are recorded by name; events, tray menus, cache purges and the exit
// code are kept for the test to look at.

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "vantrel/shell/host.hpp"

namespace vantrel::shell::testing {

class FakeHost final : public ProgramHost {
 public:
  // ---- Host
  void post_to_ui(std::function<void()> task) override {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    wake_.notify_all();
  }
  bool emit(std::string_view event, std::string payload_json) override {
    std::lock_guard lock(mutex_);
    events_.push_back(std::string(event) + " " + payload_json);
    return true;
  }
  void show_main_window() override { window_call("show", [this] { visible = true; }); }
  void hide_main_window() override { window_call("hide", [this] { visible = false; }); }
  void unminimise_main_window() override { window_call("unminimise", [this] { minimised = false; }); }
  void focus_main_window() override { window_call("focus"); }
  void center_main_window() override { window_call("center"); }
  void set_main_window_size(int width, int height) override {
    window_call("size " + std::to_string(width) + "x" + std::to_string(height));
  }
  [[nodiscard]] bool is_main_window_visible() const override { return visible; }
  [[nodiscard]] bool is_main_window_minimised() const override { return minimised; }
  void bring_main_window_to_front() override { window_call("front"); }
  [[nodiscard]] std::optional<MonitorGeometry> main_window_monitor() const override { return monitor; }
  void set_tray_menu(const TrayMenu& menu) override {
    std::lock_guard lock(mutex_);
    menus_.push_back(menu);
  }
  void clear_web_view_caches() override {
    std::lock_guard lock(mutex_);
    ++purges_;
  }
  void exit_with_code(int code) override {
    std::lock_guard lock(mutex_);
    exit_code_ = code;
  }

  // ---- ProgramHost
  void register_scheme(const std::string& scheme, SchemeHandler handler) override {
    scheme_order.push_back(scheme);
    schemes_[scheme] = std::move(handler);
  }
  void set_bridge(BridgeHandler handler) override { bridge = std::move(handler); }
  void set_close_handler(std::function<bool()> cancel_close) override { close_handler_ = std::move(cancel_close); }
  void set_destroyed_handler(std::function<void()> destroyed) override { destroyed_ = std::move(destroyed); }
  void set_tray_handler(std::function<void(const std::string&)> activated) override {
    tray_activated_ = std::move(activated);
  }
  void load_ui() override { ui_loaded = true; }
  [[nodiscard]] void* main_window_handle() const override { return main_window; }
  // Drains the queue, running the next scripted step whenever it is empty, until the program
  // asked to exit or the window was destroyed; -1 when the script ran out first.
  int run() override {
    for (;;) {
      drain();
      if (auto code = exit_code()) return *code;
      if (destroyed) return 0;
      if (script.empty()) return -1;
      auto step = std::move(script.front());
      script.pop_front();
      step();
    }
  }

  // ---- For the test, on its own (UI) thread.

  // Runs queued tasks, also those they post, until none is left.
  void drain() {
    while (auto task = next_task()) (*task)();
  }
  // Waits (a bounded time) until a task is queued, then drains; false when none came.
  bool drain_when_posted(std::chrono::seconds bound = std::chrono::seconds(30)) {
    {
      std::unique_lock lock(mutex_);
      if (!wake_.wait_for(lock, bound, [this] { return !tasks_.empty(); })) return false;
    }
    drain();
    return true;
  }
  [[nodiscard]] std::size_t queued() {
    std::lock_guard lock(mutex_);
    return tasks_.size();
  }
  // A close request of the window, as the user's close button sends it: true when cancelled.
  bool request_close() {
    const bool cancelled = close_handler_ && close_handler_();
    if (!cancelled) destroy();
    return cancelled;
  }
  void destroy() {
    visible = false;
    destroyed = true;
    if (destroyed_) destroyed_();
  }
  void activate_tray_item(const std::string& id) { tray_activated_(id); }
  // Sends a request of the page to a scheme and waits (running the UI thread) for the answer.
  std::optional<SchemeResponse> request(const std::string& scheme, const std::string& uri) {
    std::mutex mutex;
    std::optional<SchemeResponse> answer;
    schemes_.at(scheme)(uri, SchemeResponder([&](SchemeResponse response) {
                          std::lock_guard lock(mutex);
                          answer = std::move(response);
                          post_to_ui([] {});  // wakes the waiting test
                        }));
    for (int i = 0; i < 600; ++i) {
      {
        std::lock_guard lock(mutex);
        if (answer) return answer;
      }
      drain_when_posted(std::chrono::seconds(1));
    }
    return std::nullopt;
  }

  std::vector<std::string> take_calls() {
    std::lock_guard lock(mutex_);
    return std::exchange(calls_, {});
  }
  std::vector<std::string> take_events() {
    std::lock_guard lock(mutex_);
    return std::exchange(events_, {});
  }
  std::vector<TrayMenu> menus() {
    std::lock_guard lock(mutex_);
    return menus_;
  }
  int purges() {
    std::lock_guard lock(mutex_);
    return purges_;
  }
  std::optional<int> exit_code() {
    std::lock_guard lock(mutex_);
    return exit_code_;
  }

  bool visible = false;
  bool minimised = false;
  bool destroyed = false;
  bool ui_loaded = false;
  void* main_window = nullptr;  // what dialogs are shown over
  std::optional<MonitorGeometry> monitor = MonitorGeometry{1920, 1080, 1.0};
  std::vector<std::string> scheme_order;
  BridgeHandler bridge;
  std::deque<std::function<void()>> script;

 private:
  void window_call(std::string name, const std::function<void()>& effect = {}) {
    if (effect) effect();
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(name));
  }
  std::optional<std::function<void()>> next_task() {
    std::lock_guard lock(mutex_);
    if (tasks_.empty()) return std::nullopt;
    auto task = std::move(tasks_.front());
    tasks_.pop_front();
    return task;
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  std::vector<std::string> events_;
  std::vector<std::string> calls_;
  std::vector<TrayMenu> menus_;
  int purges_ = 0;
  std::optional<int> exit_code_;
  std::map<std::string, SchemeHandler> schemes_;
  std::function<bool()> close_handler_;
  std::function<void()> destroyed_;
  std::function<void(const std::string&)> tray_activated_;
};

}  // namespace vantrel::shell::testing
