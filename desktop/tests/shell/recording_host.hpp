#pragma once
// A host for tests of the program's logic: the events it is asked to push, the web view caches
// it is asked to empty, the tray menus it is given and the exit codes it is asked to end with,
// recorded; every window request does nothing.

#include <atomic>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "vantrel/shell/host.hpp"

namespace vantrel::shell::testing {

class RecordingHost final : public Host {
 public:
  void post_to_ui(std::function<void()> task) override { task(); }
  bool emit(std::string_view event, std::string payload_json) override {
    std::lock_guard lock(mutex_);
    events_.push_back(std::string(event) + " " + payload_json);
    return false;  // as if no page listened: the commands must not care
  }
  void show_main_window() override {}
  void hide_main_window() override {}
  void unminimise_main_window() override {}
  void focus_main_window() override {}
  void center_main_window() override {}
  void set_main_window_size(int, int) override {}
  [[nodiscard]] bool is_main_window_visible() const override { return true; }
  [[nodiscard]] bool is_main_window_minimised() const override { return false; }
  void bring_main_window_to_front() override {}
  [[nodiscard]] std::optional<MonitorGeometry> main_window_monitor() const override { return std::nullopt; }
  void set_tray_menu(const TrayMenu& menu) override {
    std::lock_guard lock(mutex_);
    tray_menus_.push_back(menu);
  }
  void clear_web_view_caches() override { ++cleared_web_caches; }
  void exit_with_code(int code) override {
    std::lock_guard lock(mutex_);
    exits_.push_back(code);
  }

  // The events so far, each "name payload".
  std::vector<std::string> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // The same, forgetting them.
  std::vector<std::string> take_events() {
    std::lock_guard lock(mutex_);
    return std::exchange(events_, {});
  }
  std::vector<TrayMenu> tray_menus() {
    std::lock_guard lock(mutex_);
    return tray_menus_;
  }
  std::vector<int> exits() {
    std::lock_guard lock(mutex_);
    return exits_;
  }
  std::atomic<int> cleared_web_caches{0};

 private:
  std::mutex mutex_;
  std::vector<std::string> events_;
  std::vector<TrayMenu> tray_menus_;
  std::vector<int> exits_;
};

}  // namespace vantrel::shell::testing
