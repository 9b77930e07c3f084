#pragma once
// A stored frame taken out of the program: copied to the clipboard as an image, or saved as a
// PNG (or its stored WebP) where the user chooses. Both run on pool threads.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "vantrel/common/result.hpp"
#include "vantrel/shell/app_state.hpp"
#include "vantrel/shell/dialogs.hpp"

namespace vantrel::shell {

inline constexpr std::string_view kMomentImageNotFound = "Moment image not found";

// "Vantrel-" + the stem of the frame's file name + ".png": the last path component up to its
// last "." (the whole component when it has none, or only a leading one); "moment" when that is
// empty or not UTF-8.
std::string save_image_default_name(std::string_view frame_filename);

// Decodes stored frame bytes and puts the picture on the clipboard; the error is the decoder's
// or the clipboard's text.
Result<void, std::string> copy_image_to_clipboard(std::span<const std::uint8_t> bytes);

// copy_frame_image: refused while locked or without an archive; "Moment image not found" when
// no frame is stored under the name.
Result<void, std::string> handle_copy_frame_image(const DesktopAppState& state, std::string_view filename);

// save_frame_image_as: the same refusals, then a save dialog ("Save Image As", PNG then WebP
// filters) through `ask`. A chosen name ending in ".webp" in any letter case gets the stored
// bytes, any other name PNG data; the file is replaced atomically. Answers the chosen path, or
// none when the user cancelled.
Result<std::optional<std::string>, std::string> handle_save_frame_image_as(const DesktopAppState& state,
                                                                          std::string_view filename,
                                                                          const DialogAsker& ask);

}  // namespace vantrel::shell
