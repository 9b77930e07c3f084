#include "vantrel/shell/frame_image.hpp"

#include "vantrel/archive/media.hpp"
#include "vantrel/common/files.hpp"
#include "vantrel/common/text.hpp"
#include "vantrel/platform/icons.hpp"
#include "vantrel/recording/frame_codec.hpp"
#include "vantrel/shell/command_guard.hpp"

namespace vantrel::shell {

namespace {

namespace fs = std::filesystem;

// An exported image is the user's file: it takes the user's usual permissions.
constexpr unsigned kSavedImageMode = 0666;

std::string_view last_component(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const std::size_t slash = path.rfind('/');
  const std::string_view component = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return component == "." || component == ".." || component == "/" ? std::string_view() : component;
}

std::string_view stem_of(std::string_view component) {
  const std::size_t dot = component.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return component;
  return component.substr(0, dot);
}

// The stored bytes of the frame, or the text that answers the command.
Result<archive::Bytes, std::string> stored_frame(const DesktopAppState& state, std::string_view filename) {
  auto store = archive_for_command(state);
  if (!store) return fail(std::move(store.error()));
  auto bytes = archive::read_frame_bytes(*store, filename);
  if (!bytes) return fail(bytes.error().display());
  if (!*bytes) return fail(std::string(kMomentImageNotFound));
  return std::move(**bytes);
}

bool wants_stored_webp(const fs::path& chosen) {
  const std::string name = chosen.filename().string();
  const std::size_t dot = name.rfind('.');
  return dot != std::string::npos && equals_ignoring_ascii_case(std::string_view(name).substr(dot + 1), "webp");
}

}  // namespace

std::string save_image_default_name(std::string_view frame_filename) {
  std::string_view stem = stem_of(last_component(frame_filename));
  if (stem.empty() || !is_valid_utf8(stem)) stem = "moment";
  return "Vantrel-" + std::string(stem) + ".png";
}

Result<void, std::string> copy_image_to_clipboard(std::span<const std::uint8_t> bytes) {
  auto image = recording::decode_frame_to_rgba(bytes);
  if (!image) return fail(std::move(image.error().message));
  auto copied = platform::set_clipboard_rgba_image(image->width, image->height, image->pixels);
  if (!copied) return fail(std::move(copied.error().message));
  return {};
}

Result<void, std::string> handle_copy_frame_image(const DesktopAppState& state, std::string_view filename) {
  auto bytes = stored_frame(state, filename);
  if (!bytes) return fail(std::move(bytes.error()));
  return copy_image_to_clipboard(*bytes);
}

Result<std::optional<std::string>, std::string> handle_save_frame_image_as(const DesktopAppState& state,
                                                                          std::string_view filename,
                                                                          const DialogAsker& ask) {
  auto bytes = stored_frame(state, filename);
  if (!bytes) return fail(std::move(bytes.error()));
  const std::optional<fs::path> chosen = ask({.kind = platform::FileDialogKind::SaveFile,
                                              .title = "Save Image As",
                                              .default_name = save_image_default_name(filename),
                                              .filters = {{"PNG Image", "png"}, {"WebP Image", "webp"}}});
  if (!chosen) return std::optional<std::string>();

  archive::Bytes written;
  if (!wants_stored_webp(*chosen)) {
    auto png = recording::convert_frame_image(*bytes);
    if (!png) return fail(std::move(png.error().message));
    written = std::move(*png);
  } else {
    written = std::move(*bytes);
  }
  if (auto saved = write_file_atomically(*chosen, written, kSavedImageMode); !saved) {
    const FileError& error = saved.error();
    return fail("Failed saving image: " + (error.os_error != 0 ? os_error_text(error.os_error) : error.message));
  }
  return std::optional<std::string>(chosen->string());
}

}  // namespace vantrel::shell
