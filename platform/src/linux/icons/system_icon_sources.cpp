// icon_for_app on this machine: executables from attribution, /proc, the application entries
// and the fixed folders; icons from the entries through the icon theme.

#include <mutex>
#include <system_error>

#include "theme_icons.hpp"
#include "vantrel/platform/attribution.hpp"
#include "vantrel/platform/desktop_entry.hpp"
#include "vantrel/platform/icon_lookup.hpp"
#include "vantrel/platform/icons.hpp"

namespace vantrel::platform {

namespace {

class SystemIconSources final : public AppIconSources {
 public:
  std::optional<std::string> remembered_exe_path(std::string_view key) override { return exe_path_for_app_id(key); }

  std::optional<std::string> exe_path_for_process_name(std::string_view name) override {
    return as_text(platform::exe_path_for_process_name(name));
  }

  std::optional<std::string> installed_exe_path(std::string_view name) override {
    const std::filesystem::path* path = installed().find(name);
    if (path == nullptr) return std::nullopt;
    return path->string();
  }

  std::optional<std::string> find_exe_in_known_folders(std::string_view name) override {
    return as_text(platform::find_exe_in_known_folders(name, known_folders_of_this_system()));
  }

  bool is_file(const std::string& path) override {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
  }

  std::optional<std::vector<std::uint8_t>> desktop_icon_png() override { return theme_icon_png("computer"); }

  // The icon its application entry names, else the theme's generic one for programs.
  std::optional<std::vector<std::uint8_t>> file_icon_png(const std::string& path) override {
    if (const std::string* icon = installed().icon_for_program(path)) {
      if (auto png = theme_icon_png(*icon)) return png;
    }
    return theme_icon_png("application-x-executable");
  }

 private:
  static std::optional<std::string> as_text(const std::optional<std::filesystem::path>& path) {
    if (!path) return std::nullopt;
    return path->string();
  }

  // Read once, at the first lookup that needs it; later lookups wait for that read.
  const InstalledPrograms& installed() {
    std::call_once(installed_once_, [&] { installed_ = InstalledPrograms::scan(application_entry_roots()); });
    return installed_;
  }

  std::once_flag installed_once_;
  InstalledPrograms installed_;
};

}  // namespace

std::optional<std::vector<std::uint8_t>> icon_for_app(std::string_view app_id) {
  static SystemIconSources sources;
  static AppIconLookup lookup(sources, system_clock());
  return lookup.icon_for_app(app_id);
}

}  // namespace vantrel::platform
