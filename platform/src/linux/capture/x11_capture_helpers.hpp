#pragma once
// What the X11 capture routes share: the monitor list, rectangles and the root's pixel layout.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vantrel/platform/capture_display.hpp"
#include "vantrel/platform/x11/connection.hpp"

namespace vantrel::platform {

inline constexpr const char* kNoMonitors = "no active X11 monitors detected";

std::optional<ScreenRect> intersect(const ScreenRect& a, const ScreenRect& b);
// The surface layout of the root window's pixels, 0 when it is none the loop can read.
std::uint32_t root_surface_format(const x11::Connection& connection);
// The RandR monitors with their scale; the one at the screen's origin is primary when X names none.
Result<std::vector<MonitorEntry>, std::string> monitors_of(const x11::Connection& connection);
// DisplayDisconnected when the monitor is not (or no longer) there.
Result<ScreenRect, CaptureError> monitor_rect(const x11::Connection& connection, std::uint64_t monitor_id);

// Starts DAMAGE reports on the root at `level` and RandR screen-change notices; the new damage
// id, or the refusal text. The caller destroys the damage object.
Result<std::uint32_t, std::string> watch_root_changes(const x11::Connection& connection, std::uint8_t level);

// The graphics-capture tier on X11: on each change of the screen, a frame thread copies the
// monitor inside the server into one of two pool pixmaps and reads it from there.
Result<std::unique_ptr<GraphicsCaptureSession>, std::string> open_x11_pixmap_capture(std::uint64_t monitor_id);

}  // namespace vantrel::platform
