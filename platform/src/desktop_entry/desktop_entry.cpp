#include "vantrel/platform/desktop_entry.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

#include "vantrel/common/files.hpp"
#include "vantrel/common/process.hpp"
#include "vantrel/platform/xdg.hpp"

namespace vantrel::platform {

namespace {

constexpr std::string_view reserved_exec_characters = " \t\n\"'\\><~|&;$*?#()`";
constexpr std::string_view escaped_inside_quotes = "\"`$\\";

std::string_view trim_spaces(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

std::string unescape_value(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\' || i + 1 == value.size()) {
      out.push_back(value[i]);
      continue;
    }
    switch (value[++i]) {
      case 's': out.push_back(' '); break;
      case 'n': out.push_back('\n'); break;
      case 't': out.push_back('\t'); break;
      case 'r': out.push_back('\r'); break;
      case '\\': out.push_back('\\'); break;
      default:
        // Unknown escapes (such as `\;` in lists) stay as written for the caller to read.
        out.push_back('\\');
        out.push_back(value[i]);
    }
  }
  return out;
}

// A field code stands for launch-time values; the deprecated ones are dropped as well.
bool is_field_code(char c) { return std::string_view("fFuUdDnNickvm").find(c) != std::string_view::npos; }

}  // namespace

const std::string* DesktopEntryFile::find(std::string_view group, std::string_view key) const {
  for (const DesktopEntryGroup& g : groups) {
    if (g.name != group) continue;
    for (const DesktopEntryPair& pair : g.entries) {
      if (pair.first == key) return &pair.second;
    }
    return nullptr;
  }
  return nullptr;
}

std::string quote_exec_argument(std::string_view argument) {
  const bool needs_quotes =
      argument.empty() || argument.find_first_of(reserved_exec_characters) != std::string_view::npos;
  std::string out;
  if (needs_quotes) out.push_back('"');
  for (char c : argument) {
    if (c == '%') {
      out += "%%";
      continue;
    }
    if (needs_quotes && escaped_inside_quotes.find(c) != std::string_view::npos) out.push_back('\\');
    out.push_back(c);
  }
  if (needs_quotes) out.push_back('"');
  return out;
}

std::string program_exec_value(std::string_view program, std::string_view trailing) {
  std::string out = program.find('%') == std::string_view::npos ? "" : "env ";
  out += quote_exec_argument(program);
  if (!trailing.empty()) {
    out.push_back(' ');
    out += trailing;
  }
  return out;
}

std::string escape_desktop_entry_value(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case ' ':
        out += i == 0 ? "\\s" : " ";
        break;
      default: out.push_back(c);
    }
  }
  return out;
}

std::string render_desktop_entry(std::string_view group, std::span<const DesktopEntryPair> entries) {
  std::string out = "[" + std::string(group) + "]\n";
  for (const DesktopEntryPair& pair : entries) {
    out += pair.first + "=" + escape_desktop_entry_value(pair.second) + "\n";
  }
  return out;
}

DesktopEntryFile parse_desktop_entry(std::string_view text) {
  DesktopEntryFile file;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    line = trim_spaces(line);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      if (line.back() != ']' || line.size() < 3) continue;
      file.groups.push_back({std::string(line.substr(1, line.size() - 2)), {}});
      continue;
    }
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos || file.groups.empty()) continue;
    const std::string_view key = trim_spaces(line.substr(0, equals));
    if (key.empty()) continue;
    file.groups.back().entries.emplace_back(std::string(key), unescape_value(trim_spaces(line.substr(equals + 1))));
  }
  return file;
}

std::optional<std::vector<std::string>> split_exec_line(std::string_view exec) {
  std::vector<std::string> arguments;
  std::string current;
  bool in_argument = false;
  bool quoted = false;
  bool only_field_code = false;  // the argument so far is nothing but one field code
  for (std::size_t i = 0; i < exec.size(); ++i) {
    const char c = exec[i];
    if (quoted) {
      if (c == '"') {
        quoted = false;
      } else if (c == '\\') {
        if (i + 1 == exec.size()) return std::nullopt;
        current.push_back(exec[++i]);
      } else if (c == '%' && i + 1 < exec.size() && exec[i + 1] == '%') {
        // Launchers expand field codes before they undo quoting, so `%%` is `%` here too.
        current.push_back(exec[++i]);
      } else {
        current.push_back(c);
      }
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\n') {
      if (in_argument && !only_field_code) arguments.push_back(current);
      current.clear();
      in_argument = false;
      only_field_code = false;
      continue;
    }
    const bool starts_argument = !in_argument;
    in_argument = true;
    if (c == '"') {
      quoted = true;
      only_field_code = false;
    } else if (c == '%' && i + 1 < exec.size()) {
      const char code = exec[++i];
      if (code == '%') {
        current.push_back('%');
        only_field_code = false;
      } else if (is_field_code(code)) {
        only_field_code = starts_argument;
      } else {
        current.push_back('%');
        current.push_back(code);
        only_field_code = false;
      }
    } else if (c == '\\') {
      if (i + 1 == exec.size()) return std::nullopt;
      current.push_back(exec[++i]);
      only_field_code = false;
    } else {
      current.push_back(c);
      only_field_code = false;
    }
  }
  if (quoted) return std::nullopt;
  if (in_argument && !only_field_code) arguments.push_back(current);
  return arguments;
}

std::optional<ApplicationEntry> read_application_entry(const std::filesystem::path& file) {
  auto bytes = read_file_bytes(file, kMaxApplicationEntryBytes, LinkPolicy::Follow);
  if (!bytes) return std::nullopt;
  const DesktopEntryFile parsed =
      parse_desktop_entry(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  constexpr std::string_view group = "Desktop Entry";
  const auto value = [&](std::string_view key) {
    const std::string* found = parsed.find(group, key);
    return found != nullptr ? *found : std::string();
  };
  ApplicationEntry entry;
  entry.name = value("Name");
  entry.icon = value("Icon");
  entry.flatpak_id = value("X-Flatpak");
  entry.is_application = value("Type") == "Application";
  entry.no_display = value("NoDisplay") == "true";
  entry.hidden = value("Hidden") == "true";
  if (const std::optional<std::string> word = entry_program_word(parsed)) entry.program = resolve_entry_program(*word);
  return entry;
}

std::optional<std::string> entry_program_word(const DesktopEntryFile& file) {
  if (const std::string* try_exec = file.find("Desktop Entry", "TryExec"); try_exec != nullptr && !try_exec->empty()) {
    return *try_exec;
  }
  const std::string* exec = file.find("Desktop Entry", "Exec");
  if (exec == nullptr) return std::nullopt;
  const std::optional<std::vector<std::string>> arguments = split_exec_line(*exec);
  if (!arguments) return std::nullopt;
  std::size_t first = 0;
  const auto is_env = [](std::string_view word) { return word == "env" || word == "/usr/bin/env" || word == "/bin/env"; };
  if (first < arguments->size() && is_env((*arguments)[first])) {
    ++first;
    while (first < arguments->size() && (*arguments)[first].find('=') != std::string::npos) ++first;
  }
  if (first == arguments->size() || (*arguments)[first].empty()) return std::nullopt;
  return (*arguments)[first];
}

std::optional<std::filesystem::path> resolve_entry_program(std::string_view word) {
  if (word.find('\0') != std::string_view::npos) return std::nullopt;
  std::optional<std::filesystem::path> program;
  if (word.starts_with('/')) {
    struct stat st{};
    const std::string path(word);
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0) program = path;
  } else {
    program = find_program_on_path(word);
  }
  if (!program) return std::nullopt;
  std::error_code error;
  std::filesystem::path resolved = std::filesystem::canonical(*program, error);
  if (error) return std::nullopt;
  return resolved;
}

std::vector<std::filesystem::path> application_entry_roots() {
  std::vector<std::filesystem::path> roots;
  if (const auto home = xdg::data_home()) roots.push_back(*home / "applications");
  for (const std::filesystem::path& dir : xdg::data_dirs()) roots.push_back(dir / "applications");
  return roots;
}

}  // namespace vantrel::platform
