#pragma once
// The power readings over a system-bus connection, shared by the event monitor (on its own
// thread's connection) and the one-off power read.

#include <gio/gio.h>

#include <optional>

#include "vantrel/platform/power.hpp"

namespace vantrel::platform {

// Nothing when UPower does not answer for the power source.
std::optional<SystemPowerStatus> read_power_status_over(GDBusConnection* bus);

}  // namespace vantrel::platform
