#include "scheme_uri.hpp"

#include <algorithm>
#include <vector>

#include "vantrel/common/text.hpp"

namespace vantrel::shell {

namespace {

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Code points that no host may contain; a special scheme's host also refuses "%" after decoding.
bool is_forbidden_host_character(char c) {
  static constexpr std::string_view forbidden = std::string_view("\0\t\n\r #/:<>?@[\\]^|", 18);
  return forbidden.find(c) != std::string_view::npos;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_single_dot(std::string_view segment) { return segment == "." || ascii_lowercase(segment) == "%2e"; }
bool is_double_dot(std::string_view segment) {
  const std::string lower = ascii_lowercase(segment);
  return lower == ".." || lower == ".%2e" || lower == "%2e." || lower == "%2e%2e";
}

// "/a/./b/../c" becomes "/a/c"; a trailing dot segment leaves an empty last segment.
std::string resolve_dot_segments(std::string_view path) {
  std::vector<std::string_view> segments;
  std::size_t start = 1;
  while (true) {
    const std::size_t end = path.find('/', start);
    const std::string_view segment = path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    const bool last = end == std::string_view::npos;
    if (is_double_dot(segment)) {
      if (!segments.empty()) segments.pop_back();
      if (last) segments.emplace_back();
    } else if (is_single_dot(segment)) {
      if (last) segments.emplace_back();
    } else {
      segments.push_back(segment);
    }
    if (last) break;
    start = end + 1;
  }
  std::string out;
  for (std::string_view segment : segments) {
    out += '/';
    out += segment;
  }
  return out;
}

// The host of an authority: user information before the last "@" and a port after the last
// ":" outside brackets dropped. Nothing when the port is not a number.
std::optional<std::string_view> host_of_authority(std::string_view authority) {
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  const auto colon = authority.rfind(':');
  if (colon != std::string_view::npos && authority.find(']', colon) == std::string_view::npos) {
    const std::string_view port = authority.substr(colon + 1);
    unsigned long value = 0;
    for (char c : port) {
      if (!is_ascii_digit(c)) return std::nullopt;
      value = value * 10 + static_cast<unsigned long>(c - '0');
      if (value > 65535) return std::nullopt;
    }
    authority = authority.substr(0, colon);
  }
  return authority;
}

}  // namespace

std::string percent_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hex_value(text[i + 1]);
      const int low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

std::optional<SchemeUri> split_scheme_uri(std::string_view input) {
  // Leading and trailing controls and spaces go, tabs and line breaks anywhere.
  while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) input.remove_prefix(1);
  while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) input.remove_suffix(1);
  std::string text;
  for (char c : input) {
    if (c != '\t' && c != '\n' && c != '\r') text += c;
  }

  const std::size_t colon = text.find(':');
  if (colon == std::string::npos || colon == 0 || !is_ascii_alpha(text[0])) return std::nullopt;
  for (std::size_t i = 1; i < colon; ++i) {
    const char c = text[i];
    if (!is_ascii_alpha(c) && !is_ascii_digit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  SchemeUri uri;
  uri.scheme = ascii_lowercase(std::string_view(text).substr(0, colon));
  const bool special = uri.scheme == "http" || uri.scheme == "https";

  std::string rest = text.substr(colon + 1);
  if (const auto end = rest.find_first_of("?#"); end != std::string::npos) rest.resize(end);
  if (special) std::replace(rest.begin(), rest.end(), '\\', '/');

  std::string_view remaining = rest;
  const bool has_authority = special || remaining.starts_with("//");
  if (has_authority) {
    // A special scheme takes any number of slashes before its authority.
    while (special && remaining.starts_with('/')) remaining.remove_prefix(1);
    if (!special) remaining.remove_prefix(2);
    const std::size_t end = std::min(remaining.find('/'), remaining.size());
    const auto host = host_of_authority(remaining.substr(0, end));
    if (!host) return std::nullopt;
    std::string written = special ? ascii_lowercase(percent_decode(*host)) : std::string(*host);
    if (special && written.empty()) return std::nullopt;
    if (std::any_of(written.begin(), written.end(), is_forbidden_host_character)) return std::nullopt;
    if (special && written.find('%') != std::string::npos) return std::nullopt;
    uri.host = std::move(written);
    remaining.remove_prefix(end);
    if (remaining.empty() && special) remaining = "/";
  }
  uri.path = remaining.starts_with('/') ? resolve_dot_segments(remaining) : std::string(remaining);
  return uri;
}

}  // namespace vantrel::shell
