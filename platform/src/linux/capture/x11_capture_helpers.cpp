#include "x11_capture_helpers.hpp"

#include <xcb/damage.h>
#include <xcb/randr.h>

#include <algorithm>

namespace vantrel::platform {

using x11::Connection;

std::optional<ScreenRect> intersect(const ScreenRect& a, const ScreenRect& b) {
  const ScreenRect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                     std::min(a.bottom, b.bottom)};
  if (r.left >= r.right || r.top >= r.bottom) return std::nullopt;
  return r;
}

std::uint32_t root_surface_format(const Connection& connection) {
  const xcb_setup_t* setup = xcb_get_setup(connection.get());
  const xcb_screen_t& screen = connection.screen();
  std::uint8_t bits_per_pixel = 0;
  for (xcb_format_iterator_t it = xcb_setup_pixmap_formats_iterator(setup); it.rem > 0; xcb_format_next(&it)) {
    if (it.data->depth == screen.root_depth) bits_per_pixel = it.data->bits_per_pixel;
  }
  if (bits_per_pixel != 32 || setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) return 0;
  for (xcb_depth_iterator_t d = xcb_screen_allowed_depths_iterator(&screen); d.rem > 0; xcb_depth_next(&d)) {
    for (xcb_visualtype_iterator_t v = xcb_depth_visuals_iterator(d.data); v.rem > 0; xcb_visualtype_next(&v)) {
      if (v.data->visual_id != screen.root_visual) continue;
      if (v.data->red_mask == 0xff0000 && v.data->green_mask == 0xff00 && v.data->blue_mask == 0xff) {
        return static_cast<std::uint32_t>(SurfaceFormat::B8G8R8X8Unorm);
      }
      if (v.data->red_mask == 0xff && v.data->green_mask == 0xff00 && v.data->blue_mask == 0xff0000) {
        return static_cast<std::uint32_t>(SurfaceFormat::R8G8B8A8Unorm);
      }
      if (v.data->red_mask == 0x3ff && v.data->green_mask == 0xffc00 && v.data->blue_mask == 0x3ff00000) {
        return static_cast<std::uint32_t>(SurfaceFormat::R10G10B10A2Unorm);
      }
      return 0;
    }
  }
  return 0;
}

Result<std::vector<MonitorEntry>, std::string> monitors_of(const Connection& connection) {
  auto monitors = x11::list_randr_monitors(connection);
  if (!monitors || monitors->empty()) return fail(std::string(kNoMonitors));
  const std::uint32_t dpi = x11::read_xft_dpi(connection).value_or(96);
  std::vector<MonitorEntry> entries;
  entries.reserve(monitors->size());
  // Without a primary output set, the first listed stands in when none is at the origin.
  std::optional<std::size_t> primary;
  for (std::size_t i = 0; i < monitors->size() && !primary; ++i) {
    if ((*monitors)[i].is_primary) primary = i;
  }
  for (std::size_t i = 0; i < monitors->size() && !primary; ++i) {
    const ScreenRect& r = (*monitors)[i].rect;
    if (r.left <= 0 && r.top <= 0 && r.right > 0 && r.bottom > 0) primary = i;
  }
  for (std::size_t i = 0; i < monitors->size(); ++i) {
    const x11::RandrMonitor& m = (*monitors)[i];
    entries.push_back(make_monitor_entry(m.id, m.rect, dpi, i == primary.value_or(0)));
  }
  return entries;
}

Result<ScreenRect, CaptureError> monitor_rect(const Connection& connection, std::uint64_t monitor_id) {
  auto entries = monitors_of(connection);
  if (!entries) return fail(CaptureError{CaptureErrorKind::Other, entries.error()});
  for (const MonitorEntry& e : *entries) {
    if (e.monitor.id == monitor_id) return e.rect;
  }
  return fail(CaptureError{CaptureErrorKind::DisplayDisconnected, {}});
}

Result<std::uint32_t, std::string> watch_root_changes(const x11::Connection& connection, std::uint8_t level) {
  const xcb_damage_damage_t damage = xcb_generate_id(connection.get());
  x11::XcbPtr<xcb_generic_error_t> error(
      xcb_request_check(connection.get(), xcb_damage_create_checked(connection.get(), damage, connection.root(), level)));
  if (error) return fail(std::string("DAMAGE refused to watch the root window"));
  xcb_randr_select_input(connection.get(), connection.root(), XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE);
  xcb_flush(connection.get());
  return damage;
}

}  // namespace vantrel::platform
