#pragma once
// The commands over the exclusion registry: permanent and timed exclusions of applications,
// the permanent ones kept in settings.json, every change brought into the running runtime at
// once; and the list of applications the user may choose from.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vantrel/common/result.hpp"
#include "vantrel/platform/picker.hpp"
#include "vantrel/records/state.hpp"
#include "vantrel/shell/app_state.hpp"

namespace vantrel::shell {

inline constexpr std::string_view kEmptyAppIdentifier = "App identifier cannot be empty";

using ExclusionList = std::vector<records::AppExclusionEntry>;
using ExclusionResult = Result<ExclusionList, std::string>;

// The permanent exclusions in byte order, then the timed ones still active, by id. No lock check.
ExclusionList handle_list_app_exclusions(DesktopAppState& state);

// The changing commands refuse with "App Lock is active" while locked and answer the whole
// list. Identifiers are trimmed of white space and stored with ASCII letters lower-cased.
// After a change the permanent list is written to settings.json; when that fails, the change
// still holds (until the program ends), a warning is logged and the answer is the error.
ExclusionResult handle_add_app_exclusion(DesktopAppState& state, std::string_view canonical_id);
// Lifts both a permanent and a timed exclusion of the id.
ExclusionResult handle_remove_app_exclusion(DesktopAppState& state, std::string_view canonical_id);
// A timed exclusion of 1 minute for 0, else at most a day, in place of any other exclusion of
// the id; an empty display name shows the id.
ExclusionResult handle_set_timed_app_exclusion(DesktopAppState& state, std::string_view canonical_id,
                                               std::string_view display_name, std::uint32_t duration_minutes);
// A timed exclusion's end pushed out from the later of its end and now; nothing for an id
// without one. Changes neither settings.json nor what is recorded now.
ExclusionResult handle_extend_timed_app_exclusion(DesktopAppState& state, std::string_view canonical_id,
                                                  std::uint32_t extra_minutes);
ExclusionResult handle_clear_all_app_exclusions(DesktopAppState& state);

// list_excludable_apps (on the blocking pool): the picker over the captured applications (none
// when the archive is closed or cannot be read) and the exclusions; empty while locked.
std::vector<platform::ExcludableAppEntry> handle_list_excludable_apps(DesktopAppState& state,
                                                                      platform::ApplicationPicker& picker);

}  // namespace vantrel::shell
