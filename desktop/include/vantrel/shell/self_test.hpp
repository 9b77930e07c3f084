#pragma once
// Self-test mode: an automated run drives the real program and reports to a file. The run
// changes history under a known passcode, so it is allowed only where it cannot touch the
// user's own: on a data root named by VANTREL_DATA_ROOT that is neither the default one nor
// the one data_root.txt names, with the in-memory secret store.

#include <filesystem>
#include <optional>

namespace vantrel::shell {

// The report path: VANTREL_SMOKE_E2E_REPORT when valid UTF-8, trimmed of white space and not
// empty, and only on an isolated run as above; nothing otherwise. Self-test mode is on exactly
// when a path is returned. Read anew at every call.
std::optional<std::filesystem::path> smoke_report_path();

}  // namespace vantrel::shell
