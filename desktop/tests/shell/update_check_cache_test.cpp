// The cached update check: nothing before a check, and after one the result the real check
// made of the transport's answer, with the time of the check beside it.
#include "vantrel/shell/update_checks.hpp"

#include <gtest/gtest.h>

#include <mutex>

#include "command_fixture.hpp"
#include "vantrel/updater/update_settings.hpp"

namespace vantrel::shell {
namespace {

// A network that is down; it writes down what was asked of it.
class OfflineTransport final : public platform::HttpTransport {
 public:
  [[nodiscard]] Result<platform::HttpResponse, platform::HttpTransportError> send(
      const platform::HttpRequest& request) const override {
    std::lock_guard lock(mutex_);
    urls_.push_back(request.url);
    return fail(platform::HttpTransportError{platform::HttpTransportErrorKind::Failed, "could not resolve host"});
  }
  [[nodiscard]] std::vector<std::string> urls() const {
    std::lock_guard lock(mutex_);
    return urls_;
  }

 private:
  mutable std::mutex mutex_;
  mutable std::vector<std::string> urls_;
};

class UpdateCache : public testing::ArchiveCommandTest {
 protected:
  void configure(ShellServices& services) override { services.http_transport = transport_; }
  std::shared_ptr<OfflineTransport> transport_ = std::make_shared<OfflineTransport>();
};

TEST_F(UpdateCache, IsNoneBeforeACheckAndTheOfflineResultWithItsTimeAfterOne) {
  EXPECT_EQ(state_->update_check.get(), std::nullopt);
  EXPECT_EQ(state_->update_checked_at_unix.get(), std::nullopt);
  EXPECT_TRUE(transport_->urls().empty()) << "reading the cache never checks";

  const updater::UpdateCheckResult result = refresh_update_check_cache(*state_, "2.3.2");
  EXPECT_EQ(result.status, updater::UpdateStatusKind::Offline);
  EXPECT_EQ(result.current_version, "2.3.2");
  ASSERT_EQ(transport_->urls().size(), 1u);
  EXPECT_EQ(transport_->urls().front().rfind("https://" + std::string(updater::kUpdateHost) + "/", 0), 0u)
      << transport_->urls().front();

  EXPECT_EQ(state_->update_check.get(), result);
  EXPECT_EQ(state_->update_checked_at_unix.get(), clock_.unix_seconds_whole());

  clock_.advance(std::chrono::seconds(90));
  (void)refresh_update_check_cache(*state_, "2.3.2");
  EXPECT_EQ(state_->update_checked_at_unix.get(), clock_.unix_seconds_whole()) << "each check moves the time";
}

}  // namespace
}  // namespace vantrel::shell
