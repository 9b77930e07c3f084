/*
 * Builds the generated application context and checks what the UI depends on: embedded files by
 * path, the content security policy with the bundle's hash, the window icon and the content types.
 * The base64 helper recomputes the hash from the bundle's bytes, so the expected policy does not
 * come from the context itself. The icon cases go the other way and hand build_generated_context a
 * file set of their own. There a bad icon must leave the context usable and only the icon's result
 * failed.
 */
#include "vantrel/context/app_context.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vantrel/common/crypto.hpp"

namespace vantrel::context {
namespace {

// Standard alphabet with '=' padding. A 32-byte digest gives ten full groups and two bytes over:
// 40 characters, then three and one '=', so 44.
std::string base64(std::span<const std::uint8_t> bytes) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::uint32_t n = (bytes[i] << 16) | (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0) |
                            (i + 2 < bytes.size() ? bytes[i + 2] : 0);
    out += alphabet[(n >> 18) & 63];
    out += alphabet[(n >> 12) & 63];
    out += i + 1 < bytes.size() ? alphabet[(n >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? alphabet[n & 63] : '=';
  }
  return out;
}

TEST(AppContext, EmbedsTheBuiltUiAndAdmitsItsBundleByHash) {
  auto context = build_generated_context();
  ASSERT_TRUE(context) << context.error();
  EXPECT_EQ(kContentSecurityPolicy.size(), 396u);

  auto page = context->read_ui_file("/index.html");
  // The outer result says whether reading failed, the inner one whether there is such a file; both
  // must hold before the double dereference below.
  ASSERT_TRUE(page && *page);
  EXPECT_EQ((*page)->content_type, "text/html; charset=utf-8");
  const std::string html((*page)->bytes.begin(), (*page)->bytes.end());
  EXPECT_NE(html.find("<div id=\"root\">"), std::string::npos);
  EXPECT_TRUE(context->compressed_ui_file("/index.html"));
  EXPECT_FALSE(context->compressed_ui_file("/index.htm"));
  // A path with .. must simply not be found: the read itself succeeds and holds no file.
  EXPECT_FALSE(*context->read_ui_file("/assets/../index.html"));

  auto bundle = context->read_ui_file("/assets/vantrel-ui.js");
  ASSERT_TRUE(bundle && *bundle);
  const std::string hash = "'sha256-" + base64(crypto::sha256((*bundle)->bytes)) + "'";
  // 8 for the opening quote and sha256-, 44 for the digest, 1 for the closing quote.
  EXPECT_EQ(hash.size(), 53u);
  ASSERT_EQ(context->script_hashes(), std::vector<std::string>{hash});
  EXPECT_EQ(context->served_content_security_policy(),
            std::string(kContentSecurityPolicy) + "; script-src 'self' " + hash);
}

TEST(AppContext, TheProgramIconIsTheLightIconOfTheUi) {
  auto context = build_generated_context();
  ASSERT_TRUE(context) << context.error();
  const auto icon = context->program_icon_png();
  ASSERT_TRUE(icon);
  const auto light = context->read_ui_file("/assets/vantrel-icon-light.png");
  ASSERT_TRUE(light && *light);
  EXPECT_EQ(*icon, (*light)->bytes);
  EXPECT_EQ(std::string(icon->begin(), icon->begin() + 8), "\x89PNG\r\n\x1a\n");
}

// The icon is loaded once, with the context; a file set without a usable one says why.
TEST(AppContext, AProgramIconThatCannotBeLoadedCarriesItsCause) {
  const EmbeddedUiFiles built = embedded_ui_files();
  const auto page = generate_app_context().compressed_ui_file("/index.html");
  ASSERT_TRUE(page);
  static constexpr unsigned char kNotBrotli[] = {0xff, 0xff, 0xff, 0xff};
  struct Case {
    const char* name;
    std::vector<EmbeddedUiEntry> entries;
    std::string cause;
  };
  // The compressed page is valid Brotli but no PNG, so it reaches the last check only under a
  // light icon name, where a suffix such as -1a2b is accepted.
  const std::vector<Case> cases = {
      {"no icon", {{"/index.html", *page}}, "the UI carries no program icon"},
      {"only the dark icon", {{"/assets/vantrel-icon-dark.png", *page}}, "the UI carries no program icon"},
      {"not Brotli", {{"/assets/vantrel-icon-light.png", kNotBrotli}},
       "/assets/vantrel-icon-light.png: embedded UI file is corrupt"},
      {"not a PNG", {{"/assets/vantrel-icon-light-1a2b.png", *page}}, "/assets/vantrel-icon-light-1a2b.png: not a PNG image"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto context = build_generated_context({c.entries, built.script_hashes});
    ASSERT_TRUE(context) << context.error();
    ASSERT_FALSE(context->program_icon_png());
    EXPECT_EQ(context->program_icon_png().error(), c.cause);
    EXPECT_EQ(window_icon_warning(context->program_icon_png().error()),
              "failed to load the default window icon from the application icon resource: " + c.cause);
  }
}

TEST(AppContext, ContentTypesFollowTheExtension) {
  EXPECT_EQ(content_type_for_path("/assets/a.css"), "text/css; charset=utf-8");
  EXPECT_EQ(content_type_for_path("/assets/icon-dark.png"), "image/png");
  EXPECT_EQ(content_type_for_path("/x"), "application/octet-stream");
}

}  // namespace
}  // namespace vantrel::context
