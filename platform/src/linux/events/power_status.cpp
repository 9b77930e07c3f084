// The power source from UPower, the system battery from UPower's display device and the
// battery saver from the power profiles daemon.

#include <string_view>

#include "power_readings.hpp"

namespace vantrel::platform {
namespace {

// Limits each property read separately. A full status makes four reads one after another, so an
// unresponsive bus can hold the caller for about 4 x 250 ms = 1 second.
constexpr int kCallTimeoutMs = 250;
constexpr guint32 kUpowerBatteryType = 2;

// The property's value, or null when it cannot be read or has another type.
GVariant* read_property(GDBusConnection* bus, const char* name, const char* path, const char* interface,
                        const char* property, const GVariantType* type) {
  // NO_AUTO_START makes the call fail when the daemon is not running, so asking for a status never
  // launches a service.
  GVariant* reply = g_dbus_connection_call_sync(bus, name, path, "org.freedesktop.DBus.Properties", "Get",
                                                g_variant_new("(ss)", interface, property), G_VARIANT_TYPE("(v)"),
                                                G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, nullptr);
  if (reply == nullptr) return nullptr;
  GVariant* value = nullptr;
  // Unpacking "(v)" yields a reference of its own to the inner value, so the reply can be released
  // before the value is used.
  g_variant_get(reply, "(v)", &value);
  g_variant_unref(reply);
  // The typed getters used by the callers require a matching type, so a property of another type
  // is dropped here and looks the same as an unreadable one.
  if (value != nullptr && !g_variant_is_of_type(value, type)) {
    g_variant_unref(value);
    return nullptr;
  }
  return value;
}

// Keeps "could not be read" apart from false, which lets each caller choose its own fallback.
std::optional<bool> read_bool(GDBusConnection* bus, const char* name, const char* path, const char* interface,
                              const char* property) {
  GVariant* value = read_property(bus, name, path, interface, property, G_VARIANT_TYPE_BOOLEAN);
  if (value == nullptr) return std::nullopt;
  const bool result = g_variant_get_boolean(value) != FALSE;
  g_variant_unref(value);
  return result;
}

// A present battery on UPower's display device; unknown counts as present.
bool has_system_battery(GDBusConnection* bus) {
  constexpr const char* kDevice = "/org/freedesktop/UPower/devices/DisplayDevice";
  GVariant* type = read_property(bus, "org.freedesktop.UPower", kDevice, "org.freedesktop.UPower.Device", "Type",
                                 G_VARIANT_TYPE_UINT32);
  const std::optional<bool> present = read_bool(bus, "org.freedesktop.UPower", kDevice, "org.freedesktop.UPower.Device",
                                                "IsPresent");
  // Both reads have already been made, so a type that did arrive must be released when only
  // IsPresent failed.
  if (type == nullptr || !present) {
    if (type != nullptr) g_variant_unref(type);
    return true;
  }
  const bool battery = g_variant_get_uint32(type) == kUpowerBatteryType;
  g_variant_unref(type);
  return battery && *present;
}

// An unreadable profile counts as not saving power, so a system without this daemon still gets a
// status.
bool power_saver_active(GDBusConnection* bus) {
  GVariant* profile = read_property(bus, "net.hadess.PowerProfiles", "/net/hadess/PowerProfiles",
                                    "net.hadess.PowerProfiles", "ActiveProfile", G_VARIANT_TYPE_STRING);
  if (profile == nullptr) return false;
  const bool saver = std::string_view(g_variant_get_string(profile, nullptr)) == "power-saver";
  g_variant_unref(profile);
  return saver;
}

}  // namespace

std::optional<SystemPowerStatus> read_power_status_over(GDBusConnection* bus) {
  if (bus == nullptr) return std::nullopt;
  const std::optional<bool> on_battery =
      read_bool(bus, "org.freedesktop.UPower", "/org/freedesktop/UPower", "org.freedesktop.UPower", "OnBattery");
  // OnBattery is the one reading a status cannot do without. The other two fall back to "battery
  // present" and "saver off" when they fail.
  if (!on_battery) return std::nullopt;
  return SystemPowerStatus{has_system_battery(bus), *on_battery, power_saver_active(bus)};
}

// GLib hands out one shared system-bus connection per process; the unref below gives back only
// this call's reference to it.
std::optional<SystemPowerStatus> read_system_power_status() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr);
  if (bus == nullptr) return std::nullopt;
  std::optional<SystemPowerStatus> status = read_power_status_over(bus);
  g_object_unref(bus);
  return status;
}

}  // namespace vantrel::platform
