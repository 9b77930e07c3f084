/*
 * Serialises the results of update checks and installs as JSON objects with camelCase keys. The
 * write_json overloads add one object to a writer they are given, while the two string functions
 * create a writer, run the matching overload and take its text.
 */
#include "vantrel/updater/records.hpp"

namespace vantrel::updater {

// Error leaves the switch instead of returning, so a value outside the enumeration also yields
// "error" and the function has a result on every path.
std::string_view update_status_text(UpdateStatusKind status) {
  switch (status) {
    case UpdateStatusKind::UpToDate: return "upToDate";
    case UpdateStatusKind::Available: return "available";
    case UpdateStatusKind::Offline: return "offline";
    case UpdateStatusKind::Error: break;
  }
  return "error";
}

// Keys are written in a fixed order, and none is skipped here on account of its value.
void write_json(json::Writer& out, const UpdateCheckResult& result) {
  out.begin_object();
  out.key("status").value(update_status_text(result.status));
  out.key("currentVersion").value(result.current_version);
  out.key("latestVersion").value(result.latest_version);
  out.key("channelLabel").value(result.channel_label);
  out.key("canSelfUpdate").value(result.can_self_update);
  out.key("message").value(result.message);
  out.key("downloadUrl").value(result.download_url);
  out.key("releaseNotes").value(result.release_notes);
  out.key("sizeBytes").value(result.size_bytes);
  out.key("verifiedSignature").value(result.verified_signature);
  out.end_object();
}

void write_json(json::Writer& out, const UpdateInstallResult& result) {
  out.begin_object();
  out.key("applied").value(result.applied);
  out.key("shouldExit").value(result.should_exit);
  out.key("version").value(result.version);
  out.key("downloadedPath").value(result.downloaded_path);
  out.key("installCommand").value(result.install_command);
  out.key("message").value(result.message);
  out.end_object();
}

std::string update_check_result_to_json(const UpdateCheckResult& result) {
  json::Writer out;
  write_json(out, result);
  // Taking the text comes last, after write_json has closed the object.
  return out.take();
}

std::string update_install_result_to_json(const UpdateInstallResult& result) {
  json::Writer out;
  write_json(out, result);
  return out.take();
}

}  // namespace vantrel::updater
