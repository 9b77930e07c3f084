#pragma once
// A running program for the shell's tests: a real state (SQLCipher archive, scripted secret
// store) in a home of the test's own, the fake window system, and the ShellApp over both.

#include <memory>

#include "fake_host.hpp"
#include "scripted_secret_store.hpp"
#include "shell_test_support.hpp"
#include "vantrel/shell/app_lock_record.hpp"
#include "vantrel/shell/shell_app.hpp"
#include "vantrel/testing/temp_folder.hpp"

namespace vantrel::shell::testing {

class RunningApp {
 public:
  explicit RunningApp(bool app_lock_enabled = false) {
    use_home(home_.path());
    if (app_lock_enabled) {
      AppLockConfigurationV2 record;
      record.method = AppLockMethod::Biometric;
      secrets_->put_text(kAppLockService, kAppLockAccount, serialize_app_lock_configuration(record));
    }
    state_ = DesktopAppState::create(home_.path() / "root", services_with(secrets_));
    app_ = std::make_shared<ShellApp>(host_, state_);
  }

  FakeHost& host() { return host_; }
  DesktopAppState& state() { return *state_; }
  const std::shared_ptr<DesktopAppState>& shared_state() { return state_; }
  ShellApp& app() { return *app_; }
  const std::shared_ptr<ShellApp>& shared_app() { return app_; }
  const std::filesystem::path& home() const { return home_.path(); }

 private:
  vantrel::testing::TempFolder home_{"vantrel-running"};
  std::shared_ptr<ScriptedSecretStore> secrets_ = std::make_shared<ScriptedSecretStore>();
  FakeHost host_;
  std::shared_ptr<DesktopAppState> state_;
  std::shared_ptr<ShellApp> app_;
};

}  // namespace vantrel::shell::testing
