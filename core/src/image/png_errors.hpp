#pragma once
// libpng reports an error through a callback that must not return: it keeps the text and jumps
// back to the setjmp of the call that began the work, which then returns the text as its error.

#include <png.h>

#include <cstdio>

namespace vantrel::image {

struct PngErrorText {
  char text[256] = {};
};

// The error pointer given to libpng is a PngErrorText.
inline void png_keep_error_and_jump(png_structp png, png_const_charp text) {
  auto* error = static_cast<PngErrorText*>(png_get_error_ptr(png));
  std::snprintf(error->text, sizeof error->text, "%s", text);
  png_longjmp(png, 1);
}

inline void png_ignore_warning(png_structp, png_const_charp) {}

}  // namespace vantrel::image
