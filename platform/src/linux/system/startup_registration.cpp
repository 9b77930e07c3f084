/*
 * Turns start at login on and off through a desktop entry in the autostart folder under the user's
 * config home, and tells whether that entry starts a given program. The entry file is the sole
 * state: nothing is cached, so each query reads and parses it again. Writer and reader agree
 * through the Exec value, whose program word is compared with the path asked about.
 */
#include "vantrel/platform/startup_registration.hpp"

#include <cerrno>
#include <system_error>
#include <vector>

#include "vantrel/common/files.hpp"
#include "vantrel/platform/desktop_entry.hpp"
#include "vantrel/platform/xdg.hpp"

namespace vantrel::platform {

namespace {

constexpr std::string_view kEntryFileName = "vantrel.desktop";
constexpr std::uint64_t kEntryLimit = 1 << 20;

}  // namespace

std::optional<std::filesystem::path> startup_entry_path() {
  const auto config = xdg::config_home();
  if (!config) return std::nullopt;
  return *config / "autostart" / kEntryFileName;
}

// Every doubt counts as off: no config home, an unreadable file, a hidden entry or an entry that
// starts another program, such as a copy installed elsewhere.
bool startup_registration_enabled(const std::filesystem::path& program) {
  const auto path = startup_entry_path();
  if (!path) return false;
  const auto bytes = read_file_bytes(*path, kEntryLimit, LinkPolicy::Refuse);
  if (!bytes) return false;
  const DesktopEntryFile entry =
      parse_desktop_entry(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  const std::string* hidden = entry.find("Desktop Entry", "Hidden");
  // Hidden=true makes a desktop entry count as deleted, so the file may exist and yet start
  // nothing.
  if (hidden != nullptr && *hidden == "true") return false;
  const std::optional<std::string> started = entry_program_word(entry);
  return started && !program.empty() && *started == program.string();
}

Result<void, std::string> set_startup_registration(bool enable, const std::filesystem::path& executable) {
  const auto path = startup_entry_path();
  if (!path) return fail(std::string("start at login: no home folder"));
  if (!enable) {
    std::error_code error;
    std::filesystem::remove(*path, error);
    // Removing an entry that is not there is a success, so switching off twice works.
    if (error && error.value() != ENOENT) {
      return fail("failed removing " + path->string() + ": " + os_error_text(error.value()));
    }
    return {};
  }
  if (auto made = create_private_folders(path->parent_path()); !made) return fail(made.error().message);
  const std::vector<DesktopEntryPair> entry = {
      {"Type", "Application"},
      {"Name", "Vantrel"},
      {"Exec", program_exec_value(executable.string())},
      {"Terminal", "false"},
  };
  // Replaces the whole entry, so a Hidden key left in the old file goes away and the entry counts
  // as on again.
  if (auto written = write_file_atomically(*path, render_desktop_entry("Desktop Entry", entry), 0644); !written) {
    return fail(written.error().message);
  }
  return {};
}

}  // namespace vantrel::platform
