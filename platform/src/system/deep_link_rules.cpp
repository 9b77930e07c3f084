#include <cstdlib>

#include "vantrel/common/crypto.hpp"
#include "vantrel/common/hex.hpp"
#include "vantrel/common/text.hpp"
#include "vantrel/platform/system.hpp"

namespace vantrel::platform {

SystemIntegrationError ipc_transport_error(std::string_view cause) {
  return {SystemIntegrationErrorKind::IpcTransport, "IPC transport error: " + std::string(cause)};
}

SystemIntegrationError uri_scheme_registration_error(std::string_view cause) {
  return {SystemIntegrationErrorKind::UriSchemeRegistration, "URI scheme registration failed: " + std::string(cause)};
}

std::string ipc_scope_from_environment() {
  const char* value = std::getenv("VANTREL_IPC_SCOPE");
  if (value != nullptr && is_valid_utf8(value) && !trim_white_space(value).empty()) return value;
  return std::string(kDefaultIpcScope);
}

IpcScope ipc_scope_of(std::string_view scope) {
  const crypto::Sha256Digest digest = crypto::sha256(scope);
  return IpcScope{to_hex(std::span<const std::uint8_t>(digest.data(), 12))};
}

std::string IpcScope::instance_lock_name() const { return "VantrelDesktopSingleInstance_" + scope_hash; }
std::string IpcScope::socket_name() const { return "VantrelDesktopIpc_" + scope_hash; }

std::string deep_link_from_arguments(std::span<const std::string> arguments) {
  for (const std::string& argument : arguments) {
    if (ascii_lowercase(argument.substr(0, 10)) == "vantrel://") return argument;
    if (argument == "--quick-note") return "vantrel://quick-note";
    if (argument == "--toggle-timeline") return "vantrel://toggle-timeline";
  }
  return "vantrel://show-timeline";
}

std::optional<std::string> decode_deep_link_message(std::span<const std::uint8_t> bytes) {
  const std::size_t kept = std::min(bytes.size(), kDeepLinkMessageLimit);
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), kept);
  if (!is_valid_utf8(text)) return std::nullopt;
  return std::string(trim_white_space(text));
}

}  // namespace vantrel::platform
