/*
 * Makes the program the default handler for its URL scheme, and opens URIs through the desktop's
 * own defaults. Registration writes a desktop entry into the user's applications folder, then
 * edits mimeapps.list so that the scheme points to that entry. The list is shared with other
 * programs, so it is read whole, changed in one place and written back, through a link if it is
 * one.
 */
#include <gio/gio.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "vantrel/platform/desktop_entry.hpp"
#include "vantrel/platform/system.hpp"
#include "vantrel/platform/xdg.hpp"

namespace vantrel::platform {

namespace {

constexpr std::string_view kHandlerFileName = "vantrel-url-handler.desktop";
constexpr std::string_view kSchemeMimeType = "x-scheme-handler/vantrel";
constexpr std::string_view kDefaultsGroup = "[Default Applications]";
constexpr std::uint64_t kMimeAppsLimit = 1 << 20;

// Used for comparing; the lines themselves are kept untrimmed, so a list with carriage returns or
// indents keeps them.
std::string_view trimmed(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  return line;
}

// The list with our scheme's default set in its defaults group, every other line as it was.
std::string with_scheme_default(std::string_view existing) {
  const std::string ours = std::string(kSchemeMimeType) + "=" + std::string(kHandlerFileName);
  std::vector<std::string> lines;
  while (!existing.empty()) {
    const std::size_t end = existing.find('\n');
    // Without a further newline, end is npos and substr takes the rest, so a last line that lacks
    // its newline is kept too.
    lines.emplace_back(existing.substr(0, end));
    existing = end == std::string_view::npos ? std::string_view{} : existing.substr(end + 1);
  }
  bool in_defaults = false;
  bool placed = false;
  bool has_defaults = false;
  std::vector<std::string> out;
  // Copies line by line and puts ours in once. With [Default Applications], an old line for our
  // scheme and a/b=c.desktop, the old line is replaced where it stands and the other stays.
  // Further lines for our scheme in a defaults group are dropped.
  for (const std::string& line : lines) {
    const std::string_view text = trimmed(line);
    if (!text.empty() && text.front() == '[') {
      // The defaults group ends here without a line for our scheme, so ours goes in before the
      // next header; after it, it would belong to the wrong group.
      if (in_defaults && !placed) {
        out.push_back(ours);
        placed = true;
      }
      in_defaults = text == kDefaultsGroup;
      has_defaults = has_defaults || in_defaults;
    } else if (in_defaults) {
      const std::size_t equals = text.find('=');
      // The key is compared whole, so a longer key that merely begins with our scheme's type is
      // left alone. The same key in other groups is never looked at.
      if (equals != std::string_view::npos && trimmed(text.substr(0, equals)) == kSchemeMimeType) {
        if (!placed) out.push_back(ours);
        placed = true;
        continue;
      }
    }
    out.push_back(line);
  }
  // The defaults group was the last one, so no following header triggered the insertion.
  if (in_defaults && !placed) {
    out.push_back(ours);
    placed = true;
  }
  // Also the path for an empty or new list, which becomes just the header and our line.
  if (!has_defaults) {
    // Sets the new group apart with a blank line, unless the text is empty or already ends with
    // one.
    if (!out.empty() && !trimmed(out.back()).empty()) out.emplace_back();
    out.emplace_back(kDefaultsGroup);
    out.push_back(ours);
  }
  std::string text;
  for (const std::string& line : out) text += line + "\n";
  return text;
}

Result<void, SystemIntegrationError> create_folder(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return fail(uri_scheme_registration_error(folder.string() + ": " + error.message()));
  return {};
}

// Where the list is written: a linked list (dotfiles kept elsewhere) at its final target,
// so that the link stays a link. A link whose target is missing is left alone.
Result<std::filesystem::path, SystemIntegrationError> mimeapps_file(const std::filesystem::path& list) {
  std::error_code error;
  // A list that does not exist yet is no link either, so its own path is returned and the later
  // write creates it.
  if (!std::filesystem::is_symlink(std::filesystem::symlink_status(list, error))) return list;
  std::filesystem::path target = std::filesystem::canonical(list, error);
  if (error) return fail(uri_scheme_registration_error(list.string() + ": " + error.message()));
  return target;
}

}  // namespace

// The order matters: the entry is in place before the list names it, so a failure between the two
// steps leaves no default pointing to a missing entry. Running it again gives the same result.
Result<void, SystemIntegrationError> register_uri_scheme(const std::filesystem::path& executable) {
  const auto data_home = xdg::data_home();
  const auto config_home = xdg::config_home();
  if (!data_home || !config_home) return fail(uri_scheme_registration_error("no home folder"));

  const std::filesystem::path applications = *data_home / "applications";
  if (auto made = create_folder(applications); !made) return made;
  const std::vector<DesktopEntryPair> entry = {
      {"Type", "Application"},
      {"Name", "Vantrel"},
      {"Exec", program_exec_value(executable.string(), "%u")},
      {"MimeType", std::string(kSchemeMimeType) + ";"},
      {"NoDisplay", "true"},
      {"Terminal", "false"},
  };
  if (auto written = write_file_atomically(applications / kHandlerFileName, render_desktop_entry("Desktop Entry", entry), 0644);
      !written) {
    return fail(uri_scheme_registration_error(written.error().message));
  }

  if (auto made = create_folder(*config_home); !made) return made;
  const auto mimeapps = mimeapps_file(*config_home / "mimeapps.list");
  if (!mimeapps) return fail(mimeapps.error());
  std::string existing;
  // A missing list counts as empty. Any other read error must stop here, or the write below would
  // replace the user's list with our line alone.
  if (auto bytes = read_file_bytes(*mimeapps, kMimeAppsLimit); bytes) {
    existing.assign(bytes->begin(), bytes->end());
  } else if (bytes.error().os_error != ENOENT) {
    return fail(uri_scheme_registration_error(bytes.error().message));
  }
  if (auto written = write_file_atomically(*mimeapps, with_scheme_default(existing), 0644); !written) {
    return fail(uri_scheme_registration_error(written.error().message));
  }
  return {};
}

// GLib sets the error on failure and the caller owns it, so its text is copied before it is freed.
// The copy of target supplies the terminating zero that a string_view may lack.
Result<void, std::string> shell_open(std::string_view target) {
  GError* error = nullptr;
  const std::string uri(target);
  if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return {};
  std::string cause = error ? error->message : "no handler";
  if (error) g_error_free(error);
  return fail("shell open failed: " + cause);
}

}  // namespace vantrel::platform
