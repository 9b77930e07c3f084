#pragma once
// The program's fixed description, made once at start-up: identity, the main window's record,
// the web UI's content security policy, and the UI's files embedded Brotli-compressed.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vantrel/common/result.hpp"

namespace vantrel::context {

inline constexpr std::string_view kProductName = "Vantrel";
inline constexpr std::string_view kVersion = "2.3.2";
inline constexpr std::uint32_t kBuildNumber = 248;
inline constexpr std::string_view kIdentifier = "com.halvernstone.vantrel";
inline constexpr std::string_view kPackageName = "vantrel-desktop";

// The scheme and origin the embedded UI is served from.
inline constexpr std::string_view kUiScheme = "vantrel-ui";
inline constexpr std::string_view kUiOrigin = "vantrel-ui://localhost";
inline constexpr std::string_view kUiEntryPage = "vantrel-ui://localhost/index.html";
// Development builds load the UI from here instead.
inline constexpr std::string_view kDevServerUrl = "http://localhost:1420/";

inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; img-src 'self' vantrel-frame: vantrel-thumb: vantrel-appicon: http://vantrel-frame.localhost "
    "http://vantrel-thumb.localhost http://vantrel-appicon.localhost https://vantrel-frame.localhost "
    "https://vantrel-thumb.localhost https://vantrel-appicon.localhost data: blob:; media-src 'self' data: blob:; "
    "style-src 'self' 'unsafe-inline'; connect-src 'self' ipc: http://ipc.localhost";

struct WindowRecord {
  std::string_view label = "main";
  std::string_view title = "Vantrel";
  std::string_view page = "index.html";
  double width = 1200.0;
  double height = 780.0;
  double min_width = 820.0;
  double min_height = 560.0;
};

struct UiFile {
  std::string content_type;
  std::vector<std::uint8_t> bytes;  // decompressed
};

// One UI file the program carries: its path ("/index.html", "/assets/…") and its bytes
// compressed with Brotli.
struct EmbeddedUiEntry {
  std::string_view path;
  std::span<const unsigned char> brotli;
};

// The UI's files and the "'sha256-…'" source expression of each script among them.
struct EmbeddedUiFiles {
  std::span<const EmbeddedUiEntry> entries;
  std::span<const std::string_view> script_hashes;
};

// The files this build embeds; they live as long as the program.
EmbeddedUiFiles embedded_ui_files();

// The window's default icon: "failed to load the default window icon from the application
// icon resource: " followed by the cause.
std::string window_icon_warning(std::string_view cause);

class AppContext {
 public:
  [[nodiscard]] const WindowRecord& main_window() const { return window_; }
  // The policy as each page is served with it: the fixed policy, and a script directive
  // admitting the page's own scripts and the bundle by its hash.
  [[nodiscard]] const std::string& served_content_security_policy() const { return served_policy_; }
  [[nodiscard]] const std::vector<std::string>& script_hashes() const { return script_hashes_; }
  // The Brotli bytes of a path of the embedded set, by exact path; nothing for any other.
  [[nodiscard]] std::optional<std::span<const unsigned char>> compressed_ui_file(std::string_view path) const;
  // The file decompressed, with its content type; nothing for a path outside the set.
  [[nodiscard]] Result<std::optional<UiFile>, std::string> read_ui_file(std::string_view path) const;
  // The program's icon as PNG, the light one the UI carries ("/assets/vantrel-icon-light…png"),
  // loaded when the context was built: the main window's default icon and the tray's. The
  // cause when it could not be loaded (none carried, or not a PNG image).
  [[nodiscard]] const Result<std::vector<std::uint8_t>, std::string>& program_icon_png() const { return program_icon_; }

 private:
  friend AppContext generate_app_context(EmbeddedUiFiles files);
  WindowRecord window_;
  EmbeddedUiFiles files_;
  std::string served_policy_;
  std::vector<std::string> script_hashes_;
  Result<std::vector<std::uint8_t>, std::string> program_icon_;
};

// Builds the context from the constants and a file set that outlives it.
AppContext generate_app_context(EmbeddedUiFiles files = embedded_ui_files());

// Builds it on a thread of its own with an 8 MiB stack, as start-up does; the error is the
// fatal start-up text.
Result<AppContext, std::string> build_generated_context(EmbeddedUiFiles files = embedded_ui_files());

// By the path's extension; "application/octet-stream" when it is unknown.
std::string_view content_type_for_path(std::string_view path);

}  // namespace vantrel::context
