/*
 * Wraps an XCB connection with its chosen screen, and reads atoms, window properties, monitors and
 * the font DPI through it. A Connection owns the XCB handle and disconnects it once; the screen
 * pointer refers to memory of that handle and is valid no longer than it. The free functions each
 * send a request and wait for its reply, and turn a missing reply into an empty result or an error
 * text.
 */
#include "vantrel/platform/x11/connection.hpp"

#include <xcb/randr.h>

#include <charconv>
#include <cstring>
#include <cmath>
#include <utility>

#include "vantrel/common/text.hpp"

namespace vantrel::platform::x11 {

Result<Connection, std::string> Connection::open(const char* display) {
  int screen_number = 0;
  xcb_connection_t* connection = xcb_connect(display, &screen_number);
  // Used in the error texts; xcb_connect itself reads DISPLAY when it is given null.
  const std::string name = display != nullptr ? display : (std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "");
  if (connection == nullptr || xcb_connection_has_error(connection) != 0) {
    // xcb_connect returns an object even when it fails, and that object still has to be released.
    if (connection != nullptr) xcb_disconnect(connection);
    return fail("cannot connect to X display " + name);
  }
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
  // Steps to the screen the display name asks for: for ":0.1" the number is 1, so one step.
  // Running out of screens leaves rem at 0, which is refused below.
  for (int i = 0; i < screen_number && it.rem > 0; ++i) xcb_screen_next(&it);
  if (it.rem == 0 || it.data == nullptr) {
    xcb_disconnect(connection);
    return fail("X display " + name + " has no screen");
  }
  return Connection(connection, it.data);
}

// Leaves the source with null pointers, so its destructor does not disconnect the handle that has
// moved.
Connection::Connection(Connection&& other) noexcept
    : connection_(std::exchange(other.connection_, nullptr)), screen_(std::exchange(other.screen_, nullptr)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    // The old connection is closed before the new one is taken; screens and replies' sources tied
    // to it end here.
    if (connection_ != nullptr) xcb_disconnect(connection_);
    connection_ = std::exchange(other.connection_, nullptr);
    screen_ = std::exchange(other.screen_, nullptr);
  }
  return *this;
}

Connection::~Connection() {
  if (connection_ != nullptr) xcb_disconnect(connection_);
}

// An XCB error state is permanent, so once this turns false, a new connection has to be opened.
bool Connection::healthy() const { return connection_ != nullptr && xcb_connection_has_error(connection_) == 0; }

std::optional<std::uint8_t> Connection::extension_event_base(xcb_extension_t* extension) const {
  if (!offers_extension(extension)) return std::nullopt;
  // The server assigns the base at run time; an event's type is this base plus the extension's own
  // event number. The data belongs to XCB's cache and must not be freed.
  return xcb_get_extension_data(connection_, extension)->first_event;
}

bool Connection::offers_extension(xcb_extension_t* extension) const {
  const xcb_query_extension_reply_t* data = xcb_get_extension_data(connection_, extension);
  return data != nullptr && data->present != 0;
}

xcb_atom_t intern_atom(const Connection& connection, std::string_view name) {
  // The 0 asks the server to create the atom if it does not exist, so XCB_ATOM_NONE comes back
  // when the request fails.
  XcbPtr<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
      connection.get(), xcb_intern_atom(connection.get(), 0, static_cast<std::uint16_t>(name.size()), name.data()),
      nullptr));
  return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

std::optional<std::string> read_property_bytes(const Connection& connection, xcb_window_t window,
                                               xcb_atom_t property, xcb_atom_t type, std::uint32_t max_bytes) {
  if (property == XCB_ATOM_NONE) return std::nullopt;
  // The length is counted in 4-byte units and rounded up: max_bytes of 10 asks for 3 units, so up
  // to 12 bytes may come back. A longer property is cut without notice.
  XcbPtr<xcb_get_property_reply_t> reply(xcb_get_property_reply(
      connection.get(), xcb_get_property(connection.get(), 0, window, property, type, 0, (max_bytes + 3) / 4),
      nullptr));
  // Type NONE means the property is not set. A property of another type than requested comes back
  // with no value, and so gives an empty string, not nullopt.
  if (!reply || reply->type == XCB_ATOM_NONE) return std::nullopt;
  const int length = xcb_get_property_value_length(reply.get());
  if (length < 0) return std::nullopt;
  const auto* data = static_cast<const char*>(xcb_get_property_value(reply.get()));
  return std::string(data, static_cast<std::size_t>(length));
}

std::vector<std::uint32_t> read_property_u32(const Connection& connection, xcb_window_t window,
                                             xcb_atom_t property, xcb_atom_t type) {
  std::vector<std::uint32_t> values;
  const std::optional<std::string> bytes = read_property_bytes(connection, window, property, type);
  if (!bytes) return values;
  // Bytes that do not fill a whole value are left out: 10 bytes give 2 values.
  values.resize(bytes->size() / 4);
  for (std::size_t i = 0; i < values.size(); ++i) {
    // Copied, because the bytes of a string need not be aligned for a 32-bit read.
    std::memcpy(&values[i], bytes->data() + i * 4, 4);
  }
  return values;
}

Result<std::vector<RandrMonitor>, std::string> list_randr_monitors(const Connection& connection) {
  if (!connection.extension_event_base(&xcb_randr_id)) return fail(std::string("the X server offers no RandR"));
  // The 1 asks for active monitors alone.
  XcbPtr<xcb_randr_get_monitors_reply_t> reply(xcb_randr_get_monitors_reply(
      connection.get(), xcb_randr_get_monitors(connection.get(), connection.root(), 1), nullptr));
  if (!reply) return fail(std::string("RandR did not list the monitors"));
  std::vector<RandrMonitor> monitors;
  for (xcb_randr_monitor_info_iterator_t it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem > 0;
       xcb_randr_monitor_info_next(&it)) {
    const xcb_randr_monitor_info_t& info = *it.data;
    RandrMonitor monitor;
    if (info.nOutput > 0) {
      // The first output identifies the monitor, also when several outputs form one.
      monitor.id = *xcb_randr_monitor_info_outputs(it.data);
    } else {
      // With no output, the name atom serves as the id. Bit 32 keeps it apart from output ids,
      // which are 32 bits wide: atom 70 becomes 4294967366.
      monitor.id = (std::uint64_t{1} << 32) | info.name;
    }
    // Right and bottom lie just past the monitor: x 1920 with width 2560 gives a right edge of
    // 4480.
    monitor.rect = ScreenRect{info.x, info.y, info.x + static_cast<std::int32_t>(info.width),
                              info.y + static_cast<std::int32_t>(info.height)};
    monitor.is_primary = info.primary != 0;
    monitors.push_back(monitor);
  }
  return monitors;
}

std::optional<std::uint32_t> read_xft_dpi(const Connection& connection) {
  const std::optional<std::string> resources =
      read_property_bytes(connection, connection.root(), XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING);
  if (!resources) return std::nullopt;
  return parse_xft_dpi(*resources);
}

std::optional<std::uint32_t> parse_xft_dpi(std::string_view resources) {
  constexpr std::string_view kKey = "Xft.dpi:";
  while (!resources.empty()) {
    const std::size_t end = resources.find('\n');
    const std::string_view line = resources.substr(0, end);
    resources = end == std::string_view::npos ? std::string_view{} : resources.substr(end + 1);
    if (!line.starts_with(kKey)) continue;
    const std::string_view value = trim_white_space(line.substr(kKey.size()));
    double dpi = 0;
    const auto [parse_end, error] = std::from_chars(value.data(), value.data() + value.size(), dpi);
    // The whole value has to be a number, so "96dpi" is refused. The finite test and the upper
    // bound keep the conversion to 32 bits in range.
    if (error != std::errc{} || parse_end != value.data() + value.size() || !std::isfinite(dpi) || dpi <= 0 ||
        dpi > 100000) {
      return std::nullopt;
    }
    return static_cast<std::uint32_t>(std::lround(dpi));
  }
  return std::nullopt;
}

}  // namespace vantrel::platform::x11
