// The power read against a private bus (the program runs inside dbus-run-session) on which the
// test plays UPower and the power profiles daemon.

#include <gtest/gtest.h>

#include "vantrel/platform/power.hpp"
#include "vantrel/testing/fake_system_bus.hpp"

namespace vantrel::platform {
namespace {

using vantrel::testing::FakeSystemServices;

// The comma expression makes the call during static initialization, before a test can open a bus
// connection; the stored true has no other use.
const bool kPrivateSystemBus = (vantrel::testing::use_private_system_bus(), true);

TEST(SystemPowerStatus, ReadsThePowerSourceTheBatteryAndTheSaverProfile) {
  FakeSystemServices services;
  ASSERT_TRUE(services.ready()) << "the private bus is missing; run the program inside dbus-run-session";
  // The expected flags are, in order, battery present, running on battery and saver profile. The
  // last row keeps the device type of a laptop but marks the device absent, and no battery may be
  // reported.
  const struct {
    const char* name;
    bool on_battery;
    std::uint32_t device_type;
    bool device_present;
    bool saver;
    SystemPowerStatus expected;
  } cases[] = {
      {"laptop on mains", false, 2, true, false, {true, false, false}},
      {"laptop unplugged", true, 2, true, false, {true, true, false}},
      {"saver profile", false, 2, true, true, {true, false, true}},
      {"desktop without battery", false, 0, false, false, {false, false, false}},
      {"battery slot empty", false, 2, false, false, {false, false, false}},
  };
  // One fake serves the whole table, so a status remembered from an earlier read would fail the
  // next row that differs.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    services.on_battery = c.on_battery;
    services.display_device_type = c.device_type;
    services.display_device_present = c.device_present;
    services.power_saver = c.saver;
    EXPECT_EQ(read_system_power_status(), c.expected);
  }
}

TEST(SystemPowerStatus, WithoutUpowerThePowerSourceIsUnknown) {
  FakeSystemServices services(/*with_upower=*/false);
  ASSERT_TRUE(services.ready());
  // The saver profile can still be read here, yet the result as a whole must be empty rather than
  // half filled.
  services.power_saver = true;
  EXPECT_EQ(read_system_power_status(), std::nullopt);
}

}  // namespace
}  // namespace vantrel::platform
