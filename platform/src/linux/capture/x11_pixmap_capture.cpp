// The second X11 capture route: the frame pool is two pixmaps in the server. A frame thread
// of the route's own waits for DAMAGE on the root, copies the monitor (with every window on
// it) into the next pool pixmap and raises the frame-arrival handler; the frame is read from
// its pixmap with GetImage.

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/damage.h>
#include <xcb/randr.h>

#include <atomic>
#include <thread>

#include "vantrel/common/files.hpp"
#include "x11_capture_helpers.hpp"

namespace vantrel::platform {
namespace {

using x11::Connection;
using x11::XcbPtr;

constexpr const char* kFrameThreadOsName = "wgc-frames";
constexpr int kPoolSize = 2;

class PixmapFrame final : public GraphicsCaptureFrame {
 public:
  PixmapFrame(const Connection& connection, xcb_pixmap_t pixmap, std::pair<std::int32_t, std::int32_t> content,
              std::pair<std::uint32_t, std::uint32_t> size)
      : connection_(connection), pixmap_(pixmap), content_(content), size_(size) {}

  std::optional<std::pair<std::int32_t, std::int32_t>> content_size() override { return content_; }
  Result<SurfaceDesc, std::string> texture_desc() override {
    return SurfaceDesc{size_.first, size_.second, static_cast<std::uint32_t>(SurfaceFormat::B8G8R8A8Unorm)};
  }
  Result<MappedSurface, std::string> map() override {
    xcb_generic_error_t* raw_error = nullptr;
    image_.reset(xcb_get_image_reply(
        connection_.get(),
        xcb_get_image(connection_.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap_, 0, 0,
                      static_cast<std::uint16_t>(size_.first), static_cast<std::uint16_t>(size_.second), ~0u),
        &raw_error));
    XcbPtr<xcb_generic_error_t> error(raw_error);
    if (error || !image_) return fail(std::string("reading the pool pixmap failed"));
    const int length = xcb_get_image_data_length(image_.get());
    if (length < 0 || static_cast<std::size_t>(length) < std::size_t{size_.first} * size_.second * 4) {
      return fail(std::string("the pool pixmap returned a short image"));
    }
    return MappedSurface{xcb_get_image_data(image_.get()), std::size_t{size_.first} * 4,
                         static_cast<std::uint32_t>(SurfaceFormat::B8G8R8A8Unorm)};
  }
  void unmap() override { image_.reset(); }

 private:
  const Connection& connection_;
  xcb_pixmap_t pixmap_;
  std::pair<std::int32_t, std::int32_t> content_;
  std::pair<std::uint32_t, std::uint32_t> size_;
  XcbPtr<xcb_get_image_reply_t> image_;
};

class PixmapPool final : public GraphicsFramePool {
 public:
  PixmapPool(const Connection& connection, std::int32_t width, std::int32_t height) : connection_(connection) {
    gc_ = xcb_generate_id(connection_.get());
    const std::uint32_t include_inferiors = XCB_SUBWINDOW_MODE_INCLUDE_INFERIORS;
    xcb_create_gc(connection_.get(), gc_, connection_.root(), XCB_GC_SUBWINDOW_MODE, &include_inferiors);
    recreate(width, height);
  }
  PixmapPool(const PixmapPool&) = delete;
  PixmapPool& operator=(const PixmapPool&) = delete;
  ~PixmapPool() override {
    free_pixmaps();
    xcb_free_gc(connection_.get(), gc_);
    xcb_flush(connection_.get());
  }

  std::unique_ptr<GraphicsCaptureFrame> try_get_next_frame() override {
    if (!filled_) return nullptr;
    const int index = *filled_;
    filled_.reset();
    return std::make_unique<PixmapFrame>(connection_, pixmaps_[index], content_, size_);
  }

  void recreate(std::int32_t width, std::int32_t height) override {
    free_pixmaps();
    size_ = {static_cast<std::uint32_t>(std::max(width, 1)), static_cast<std::uint32_t>(std::max(height, 1))};
    for (xcb_pixmap_t& pixmap : pixmaps_) {
      pixmap = xcb_generate_id(connection_.get());
      xcb_create_pixmap(connection_.get(), connection_.screen().root_depth, pixmap, connection_.root(),
                        static_cast<std::uint16_t>(size_.first), static_cast<std::uint16_t>(size_.second));
    }
    filled_.reset();
  }

  // Copies `area` of the screen into the next buffer; the content is as large as the area,
  // the buffer may differ until the handler recreates the pool.
  void capture(const ScreenRect& area) {
    const int index = next_;
    next_ = (next_ + 1) % kPoolSize;
    content_ = {area.right - area.left, area.bottom - area.top};
    xcb_copy_area(connection_.get(), connection_.root(), pixmaps_[index], gc_, static_cast<std::int16_t>(area.left),
                  static_cast<std::int16_t>(area.top), 0, 0,
                  static_cast<std::uint16_t>(std::min<std::uint32_t>(size_.first, static_cast<std::uint32_t>(content_.first))),
                  static_cast<std::uint16_t>(std::min<std::uint32_t>(size_.second, static_cast<std::uint32_t>(content_.second))));
    filled_ = index;
  }

 private:
  void free_pixmaps() {
    for (xcb_pixmap_t& pixmap : pixmaps_) {
      if (pixmap != 0) xcb_free_pixmap(connection_.get(), pixmap);
      pixmap = 0;
    }
  }

  const Connection& connection_;
  xcb_gcontext_t gc_ = 0;
  xcb_pixmap_t pixmaps_[kPoolSize] = {};
  std::pair<std::uint32_t, std::uint32_t> size_{1, 1};
  std::pair<std::int32_t, std::int32_t> content_{1, 1};
  std::optional<int> filled_;
  int next_ = 0;
};

class PixmapCaptureSession final : public GraphicsCaptureSession {
 public:
  PixmapCaptureSession(Connection connection, std::uint64_t monitor_id, ScreenRect rect, std::uint8_t damage_base,
                       std::uint8_t randr_base, UniqueFd wake)
      : connection_(std::move(connection)),
        monitor_id_(monitor_id),
        rect_(rect),
        damage_base_(damage_base),
        randr_base_(randr_base),
        wake_(std::move(wake)),
        pool_(connection_, rect.right - rect.left, rect.bottom - rect.top) {}

  ~PixmapCaptureSession() override {
    stopping_ = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(wake_.get(), &one, sizeof one);
    if (thread_.joinable()) thread_.join();
    if (damage_ != 0) xcb_damage_destroy(connection_.get(), damage_);
    xcb_flush(connection_.get());
  }

  std::pair<std::int32_t, std::int32_t> item_size() override {
    return {rect_.right - rect_.left, rect_.bottom - rect_.top};
  }
  // X draws no border around a captured monitor, so borderless capture is always there.
  bool is_border_toggle_available() override { return true; }
  bool request_borderless_access() override { return true; }
  Result<void, std::string> set_border_required(bool) override { return {}; }
  Result<void, std::string> set_frame_arrived(FrameArrived handler) override {
    frame_arrived_ = std::move(handler);
    return {};
  }
  Result<void, std::string> set_item_closed(ItemClosed handler) override {
    item_closed_ = std::move(handler);
    return {};
  }

  Result<void, std::string> start_capture() override {
    auto damage = watch_root_changes(connection_, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
    if (!damage) return fail(damage.error());
    damage_ = *damage;
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error& e) {
      return fail(std::string(e.what()));
    }
    return {};
  }

 private:
  void run() {
    pthread_setname_np(pthread_self(), kFrameThreadOsName);
    bool changed = true;  // the first frame shows the screen as it is
    while (!stopping_) {
      if (changed) {
        changed = false;
        pool_.capture(rect_);
        if (frame_arrived_) frame_arrived_(pool_);
      }
      pollfd fds[2] = {{xcb_get_file_descriptor(connection_.get()), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
      poll(fds, 2, 1000);
      while (XcbPtr<xcb_generic_event_t> event{xcb_poll_for_event(connection_.get())}) {
        const std::uint8_t type = event->response_type & 0x7f;
        if (type == damage_base_ + XCB_DAMAGE_NOTIFY) {
          const auto& notify = reinterpret_cast<const xcb_damage_notify_event_t&>(*event);
          const ScreenRect area{notify.area.x, notify.area.y, notify.area.x + notify.area.width,
                                notify.area.y + notify.area.height};
          if (intersect(area, rect_)) changed = true;
        } else if (type == randr_base_ + XCB_RANDR_SCREEN_CHANGE_NOTIFY) {
          auto rect = monitor_rect(connection_, monitor_id_);
          if (!rect) {
            if (item_closed_) item_closed_();  // the monitor is gone
            return;
          }
          rect_ = *rect;
          changed = true;
        }
      }
      if (changed) xcb_damage_subtract(connection_.get(), damage_, XCB_NONE, XCB_NONE);
      if (!connection_.healthy()) {
        if (item_closed_) item_closed_();
        return;
      }
    }
  }

  Connection connection_;
  std::uint64_t monitor_id_;
  ScreenRect rect_;
  std::uint8_t damage_base_;
  std::uint8_t randr_base_;
  UniqueFd wake_;
  PixmapPool pool_;
  xcb_damage_damage_t damage_ = 0;
  FrameArrived frame_arrived_;
  ItemClosed item_closed_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace

Result<std::unique_ptr<GraphicsCaptureSession>, std::string> open_x11_pixmap_capture(std::uint64_t monitor_id) {
  auto connection = Connection::open();
  if (!connection) return fail(connection.error());
  const auto damage_base = connection->extension_event_base(&xcb_damage_id);
  const auto randr_base = connection->extension_event_base(&xcb_randr_id);
  if (!damage_base || !randr_base) return fail(std::string("the X server offers no DAMAGE or RandR"));
  if (root_surface_format(*connection) != static_cast<std::uint32_t>(SurfaceFormat::B8G8R8X8Unorm)) {
    return fail(std::string("unsupported root window pixel format"));
  }
  auto rect = monitor_rect(*connection, monitor_id);
  if (!rect) return fail(format_capture_error(rect.error()));
  XcbPtr<xcb_damage_query_version_reply_t>(
      xcb_damage_query_version_reply(connection->get(), xcb_damage_query_version(connection->get(), 1, 1), nullptr));
  XcbPtr<xcb_randr_query_version_reply_t>(
      xcb_randr_query_version_reply(connection->get(), xcb_randr_query_version(connection->get(), 1, 5), nullptr));
  UniqueFd wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wake.valid()) return fail(errno_text("eventfd"));
  return std::unique_ptr<GraphicsCaptureSession>(
      new PixmapCaptureSession(std::move(*connection), monitor_id, *rect, *damage_base, *randr_base, std::move(wake)));
}

}  // namespace vantrel::platform
