/*
 * Turns an icon name or an absolute image path into PNG bytes. A request is resolved through a
 * privately built icon theme, the resulting file's size is checked before decoding, and the
 * decoded pixels are checked again, repacked as RGBA and encoded. The theme is shared by all
 * calls, so one mutex is held from the lookup until the PNG is ready. Any step that fails ends in
 * an empty result without a reason.
 */
#include "theme_icons.hpp"

#include <gtk/gtk.h>

#include <mutex>
#include <string>

#include "vantrel/image/image.hpp"
#include "vantrel/platform/xdg.hpp"

namespace vantrel::platform {

namespace {

constexpr int kLookupSize = 64;
constexpr int kMaxIconSide = 512;

// Serialises every use of the theme below: GTK objects are not safe across threads.
std::mutex& shell_icon_lock() {
  static std::mutex lock;
  return lock;
}

// Created once with the search folders of the XDG rules, and kept for the process's life.
// Only used under shell_icon_lock.
GtkIconTheme* private_icon_theme() {
  static GtkIconTheme* theme = [] {
    std::vector<std::string> folders;
    if (const auto home = xdg::data_home()) folders.push_back((*home / "icons").string());
    if (const auto home = xdg::home_folder()) folders.push_back((*home / ".icons").string());
    const std::vector<std::filesystem::path> dirs = xdg::data_dirs();
    for (const auto& dir : dirs) folders.push_back((dir / "icons").string());
    for (const auto& dir : dirs) folders.push_back((dir / "pixmaps").string());
    // These pointers borrow from the strings in folders, so that vector must not change between
    // here and the call that sets the search path.
    std::vector<const gchar*> path;
    for (const std::string& folder : folders) path.push_back(folder.c_str());
    GtkIconTheme* created = gtk_icon_theme_new();
    gtk_icon_theme_set_search_path(created, path.data(), static_cast<gint>(path.size()));
    return created;
  }();
  return theme;
}

bool within_limits(int width, int height) {
  return width >= 1 && height >= 1 && width <= kMaxIconSide && height <= kMaxIconSide;
}

std::optional<std::vector<std::uint8_t>> pixbuf_to_png(GdkPixbuf* pixbuf) {
  const int width = gdk_pixbuf_get_width(pixbuf);
  const int height = gdk_pixbuf_get_height(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  // The copy loop below assumes 8-bit RGB with three or four channels; any other layout would be
  // read wrongly or past a row's end.
  if (!within_limits(width, height) || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 ||
      gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB || (channels != 3 && channels != 4)) {
    return std::nullopt;
  }
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guint8* rows = gdk_pixbuf_read_pixels(pixbuf);
  std::vector<std::uint8_t> rgba;
  rgba.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  for (int y = 0; y < height; ++y) {
    // Rows may carry padding, so each start is computed from the stride: ten RGB pixels fill 30
    // bytes, but the next row may begin at 32.
    const guint8* pixel = rows + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < width; ++x, pixel += channels) {
      rgba.insert(rgba.end(), pixel, pixel + 3);
      // A three-channel image has no alpha, so its pixels are made fully opaque.
      rgba.push_back(channels == 4 ? pixel[3] : 255);
    }
  }
  auto png = image::encode_png(rgba, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
  if (!png) return std::nullopt;
  return std::move(*png);
}

}  // namespace

std::optional<std::vector<std::uint8_t>> theme_icon_png(std::string_view icon) {
  if (icon.empty()) return std::nullopt;
  const std::string text(icon);
  g_autoptr(GIcon) gicon = nullptr;
  if (text.front() == '/') {
    g_autoptr(GFile) file = g_file_new_for_path(text.c_str());
    gicon = g_file_icon_new(file);
  } else {
    gicon = g_themed_icon_new(text.c_str());
  }
  // Taken before the lookup info and the pixbuf are declared, so both are released while the lock
  // is still held.
  std::lock_guard lock(shell_icon_lock());
  g_autoptr(GtkIconInfo) info =
      gtk_icon_theme_lookup_by_gicon(private_icon_theme(), gicon, kLookupSize, static_cast<GtkIconLookupFlags>(0));
  if (info == nullptr) return std::nullopt;
  const gchar* filename = gtk_icon_info_get_filename(info);
  // An icon that has no file behind it cannot be measured beforehand and is treated as not found.
  if (filename == nullptr) return std::nullopt;
  int width = 0;
  int height = 0;
  // Reads the size without decoding the pixels. Scalable formats skip the limit because they are
  // rendered for the requested size, whatever size the file states.
  GdkPixbufFormat* format = gdk_pixbuf_get_file_info(filename, &width, &height);
  if (format == nullptr || (!gdk_pixbuf_format_is_scalable(format) && !within_limits(width, height))) {
    return std::nullopt;
  }
  // The loaded icon need not measure exactly 64 px, which is why pixbuf_to_png checks the
  // dimensions once more.
  g_autoptr(GdkPixbuf) pixbuf = gtk_icon_info_load_icon(info, nullptr);
  if (pixbuf == nullptr) return std::nullopt;
  return pixbuf_to_png(pixbuf);
}

}  // namespace vantrel::platform
