/*
 * A constructor starts a service thread that connects to the bus, registers the objects, claims
 * the names and then runs a GLib main loop until the destructor quits it. Client requests arrive
 * on that loop and are answered by two static callbacks, which read atomics that the test thread
 * writes. Signals go the other way, sent from the test's thread over the same connection. A test
 * constructs the object, checks `ready()`, and only then changes state or emits.
 */
#pragma once
// The system services the program asks over D-Bus, played by the test on a private bus: the
// program runs inside dbus-run-session, whose session bus stands in for the system bus.
// logind's manager and session, UPower's root object and display device, and the power
// profiles daemon, served from a thread of its own. Programs that use it link GIO.

#include <gio/gio.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace vantrel::testing {

// Points the system bus at the private session bus; call before anything connects to it.
inline void use_private_system_bus() {
  // With no session address in the environment, the system bus setting stays as it was.
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS")) setenv("DBUS_SYSTEM_BUS_ADDRESS", address, 1);
}

// Owns the service thread and, through it, the bus connection and main loop. Copying is deleted
// because the thread and the registered callbacks hold `this`.
class FakeSystemServices {
 public:
  static constexpr const char* kSessionPath = "/org/freedesktop/login1/session/_31";
  static constexpr std::uint32_t kBatteryDeviceType = 2;

  // `with_upower` false leaves UPower's name unowned, as on a machine without it.
  explicit FakeSystemServices(bool with_upower = true) : with_upower_(with_upower) {
    // Done before the thread exists, since `serve()` reads the environment.
    use_private_system_bus();
    thread_ = std::thread([this] { serve(); });
    std::unique_lock lock(mutex_);
    // The predicate covers a thread that finishes its setup before this wait begins. Failed setup
    // also sets `ready_`, so the constructor returns promptly and `ready()` reports the failure.
    cv_.wait_for(lock, std::chrono::seconds(10), [this] { return ready_; });
  }
  ~FakeSystemServices() {
    // Quitting the loop lets `serve()` fall through to its cleanup, and the join keeps the members
    // alive until that is done.
    if (loop_ != nullptr) g_main_loop_quit(loop_);
    thread_.join();
  }
  FakeSystemServices(const FakeSystemServices&) = delete;
  FakeSystemServices& operator=(const FakeSystemServices&) = delete;

  // False when there was no address, the connection failed or a name was refused. Needs no lock
  // after a completed constructor wait, because both fields are written before `ready_` is set
  // under the mutex.
  [[nodiscard]] bool ready() const { return bus_ != nullptr && names_owned_; }

  // Needs a connection, so check `ready()` first. The null destination broadcasts the signal, and
  // a floating `parameters` is consumed by the call. The flush blocks until the message has been
  // written out, not until a client has handled it.
  void emit(const char* path, const char* interface, const char* member, GVariant* parameters) {
    g_dbus_connection_emit_signal(bus_, nullptr, path, interface, member, parameters, nullptr);
    g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
  }
  void set_on_battery(bool value) {
    // Stored before the signal goes out, so a client that reads the property again on
    // `PropertiesChanged` gets the new value.
    on_battery = value;
    GVariantBuilder changed;
    g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&changed, "{sv}", "OnBattery", g_variant_new_boolean(value));
    // Building the tuple consumes `changed`. The null stands for an empty list of invalidated
    // properties, as the new value travels in the signal itself.
    emit("/org/freedesktop/UPower", "org.freedesktop.DBus.Properties", "PropertiesChanged",
         g_variant_new("(sa{sv}as)", "org.freedesktop.UPower", &changed, nullptr));
  }
  void set_power_saver(bool on) {
    power_saver = on;
    GVariantBuilder changed;
    g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&changed, "{sv}", "ActiveProfile", g_variant_new_string(on ? "power-saver" : "balanced"));
    emit("/net/hadess/PowerProfiles", "org.freedesktop.DBus.Properties", "PropertiesChanged",
         g_variant_new("(sa{sv}as)", "net.hadess.PowerProfiles", &changed, nullptr));
  }

  // Atomic because the test writes these while the service thread reads them. Assigning one
  // directly sends no signal; a test that needs one calls `emit` or a setter.
  std::atomic<bool> locked_hint{false};
  std::atomic<bool> on_battery{false};
  std::atomic<bool> power_saver{false};
  // UPower's display device: a present battery is type 2; a machine without one says type 0.
  std::atomic<std::uint32_t> display_device_type{kBatteryDeviceType};
  std::atomic<bool> display_device_present{true};

 private:
  // The order of the interfaces matters: `serve()` picks them by position, from 0 for the login
  // manager to 4 for the UPower device.
  static constexpr const char* kIntrospection = R"(<node>
  <interface name="org.freedesktop.login1.Manager">
    <method name="GetSessionByPID"><arg type="u" direction="in"/><arg type="o" direction="out"/></method>
    <method name="GetSession"><arg type="s" direction="in"/><arg type="o" direction="out"/></method>
    <signal name="PrepareForSleep"><arg type="b"/></signal>
  </interface>
  <interface name="org.freedesktop.login1.Session">
    <property name="LockedHint" type="b" access="read"/>
    <signal name="Lock"/>
    <signal name="Unlock"/>
  </interface>
  <interface name="org.freedesktop.UPower">
    <property name="OnBattery" type="b" access="read"/>
  </interface>
  <interface name="net.hadess.PowerProfiles">
    <property name="ActiveProfile" type="s" access="read"/>
  </interface>
  <interface name="org.freedesktop.UPower.Device">
    <property name="Type" type="u" access="read"/>
    <property name="IsPresent" type="b" access="read"/>
  </interface>
</node>)";

  void serve() {
    GMainContext* context = g_main_context_new();
    // GDBus dispatches an object's callbacks to the context that was the thread default at
    // registration, so this must come before the objects are registered.
    g_main_context_push_thread_default(context);
    loop_ = g_main_loop_new(context, FALSE);
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address != nullptr) {
      // Opens a connection of its own instead of the process-wide shared one, so the program under
      // test talks to a separate peer.
      bus_ = g_dbus_connection_new_for_address_sync(
          address,
          static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                            G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, nullptr, nullptr);
    }
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    if (bus_ != nullptr && node != nullptr) {
      // There is no property setter, as the introspection data declares the properties read-only.
      static const GDBusInterfaceVTable vtable{&FakeSystemServices::on_call, &FakeSystemServices::on_get, nullptr, {}};
      // Each number is an index into the interfaces of `kIntrospection`. Both session paths serve
      // the same interface, so `auto` and the explicit path give equal answers.
      std::vector<std::pair<const char*, int>> objects{{"/org/freedesktop/login1", 0},
                                                       {kSessionPath, 1},
                                                       {"/org/freedesktop/login1/session/auto", 1},
                                                       {"/net/hadess/PowerProfiles", 3}};
      if (with_upower_) {
        objects.emplace_back("/org/freedesktop/UPower", 2);
        objects.emplace_back("/org/freedesktop/UPower/devices/DisplayDevice", 4);
      }
      for (const auto& [path, index] : objects) {
        g_dbus_connection_register_object(bus_, path, node->interfaces[index], &vtable, this, nullptr, nullptr);
      }
      // Names are claimed after the objects are registered, so a client that sees a name appear
      // finds its objects there. Without UPower its claim is skipped and does not count as a
      // failure.
      names_owned_ = own("org.freedesktop.login1") && (!with_upower_ || own("org.freedesktop.UPower")) &&
                     own("net.hadess.PowerProfiles");
    }
    {
      std::lock_guard guard(mutex_);
      ready_ = true;
    }
    cv_.notify_all();
    g_main_loop_run(loop_);
    if (node != nullptr) g_dbus_node_info_unref(node);
    if (bus_ != nullptr) g_object_unref(bus_);
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  // Asks the bus for a name without queueing (flag 4). Reply 1 means this connection is now the
  // primary owner; another reply, such as 3 for a name held elsewhere, counts as failure, as does
  // an error or a timeout after 5 seconds.
  bool own(const char* name) {
    GVariant* reply = g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", name, 4u),
                                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (reply == nullptr) return false;
    guint32 result = 0;
    g_variant_get(reply, "(u)", &result);
    g_variant_unref(reply);
    return result == 1;
  }

  // Both lookups ignore their argument and return the one fake session, whichever process or
  // session id was asked for.
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant*,
                      GDBusMethodInvocation* invocation, gpointer) {
    if (std::string_view(method) == "GetSessionByPID" || std::string_view(method) == "GetSession") {
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", kSessionPath));
    } else {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", method);
    }
  }

  // Looks at the property name alone, which works because no two interfaces in `kIntrospection`
  // share one. A new property with a repeated name would also need the interface checked.
  static GVariant* on_get(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property, GError**,
                          gpointer self) {
    auto* services = static_cast<FakeSystemServices*>(self);
    const std::string_view name(property);
    if (name == "LockedHint") return g_variant_new_boolean(services->locked_hint.load());
    if (name == "OnBattery") return g_variant_new_boolean(services->on_battery.load());
    if (name == "ActiveProfile") return g_variant_new_string(services->power_saver ? "power-saver" : "balanced");
    if (name == "Type") return g_variant_new_uint32(services->display_device_type.load());
    if (name == "IsPresent") return g_variant_new_boolean(services->display_device_present.load());
    return g_variant_new_boolean(FALSE);
  }

  const bool with_upower_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool ready_ = false;
  bool names_owned_ = false;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* bus_ = nullptr;
};

}  // namespace vantrel::testing
