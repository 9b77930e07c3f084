// Whether the machine has a system battery, as the snapshot reports it: read over a private
// bus on which the test plays UPower (the program runs inside dbus-run-session), asked once per
// process and kept.

#include <gtest/gtest.h>

#include "vantrel/shell/runtime_snapshot.hpp"
#include "vantrel/testing/fake_system_bus.hpp"

namespace vantrel::shell {
namespace {

const bool kPrivateSystemBus = (vantrel::testing::use_private_system_bus(), true);

TEST(InternalBattery, AMachineWithoutABatterySaysSoAndTheAnswerIsKept) {
  vantrel::testing::FakeSystemServices services;
  ASSERT_TRUE(services.ready()) << "the private bus is missing; run the program inside dbus-run-session";
  services.display_device_type = 0;
  services.display_device_present = false;
  EXPECT_FALSE(has_internal_battery());
  // A battery that appears later changes nothing for this process.
  services.display_device_type = vantrel::testing::FakeSystemServices::kBatteryDeviceType;
  services.display_device_present = true;
  EXPECT_FALSE(has_internal_battery());
}

}  // namespace
}  // namespace vantrel::shell
