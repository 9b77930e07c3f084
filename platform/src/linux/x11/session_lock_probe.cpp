#include "vantrel/platform/x11/session_lock_probe.hpp"

namespace vantrel::platform::x11 {
namespace {

constexpr std::int64_t kRecheckNs = 500'000'000;
constexpr int kCallTimeoutMs = 250;

}  // namespace

SessionLockProbe::~SessionLockProbe() {
  if (bus_ != nullptr) g_object_unref(bus_);
}

bool SessionLockProbe::session_locked() {
  std::lock_guard guard(mutex_);
  const std::int64_t now = clock_.monotonic_ns();
  if (!checked_ || now - checked_at_ns_ >= kRecheckNs) {
    locked_ = query();
    checked_ = true;
    checked_at_ns_ = now;
  }
  return locked_;
}

bool SessionLockProbe::query() {
  if (!bus_tried_) {
    bus_tried_ = true;
    bus_ = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr);
  }
  if (bus_ == nullptr) return false;
  GVariant* reply = g_dbus_connection_call_sync(
      bus_, "org.freedesktop.login1", "/org/freedesktop/login1/session/auto", "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", "org.freedesktop.login1.Session", "LockedHint"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, nullptr);
  if (reply == nullptr) return false;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  const bool locked = value != nullptr && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) &&
                      g_variant_get_boolean(value) != 0;
  if (value != nullptr) g_variant_unref(value);
  g_variant_unref(reply);
  return locked;
}

}  // namespace vantrel::platform::x11
