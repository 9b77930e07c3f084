/*
 * Checks that creating the web host with neither an X nor a Wayland display named in the
 * environment fails with one exact message.
 */
#include "vantrel/host/web_host.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

namespace vantrel::host {
namespace {

TEST(WebHost, WithoutADisplayStartUpFailsWithOneClearLine) {
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  auto context = context::build_generated_context();
  ASSERT_TRUE(context);
  auto host = WebHost::create(*context, {});
  ASSERT_FALSE(host);
  EXPECT_EQ(host.error(), "no X display: set DISPLAY to a running X server");
}

}  // namespace
}  // namespace vantrel::host
