#pragma once
// The protected-history reset, the way out for a user who cannot unlock: the whole recorded
// history is erased (archive, voice-note audio, logs, recovery copies), the keys and the
// app-lock record are removed, and a fresh empty archive with a new key takes its place.
// Settings and models stay. Its progress is kept in the secret store, so an interrupted reset
// shows how far the erase got. No link is ever followed while erasing.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "vantrel/archive/store.hpp"
#include "vantrel/common/result.hpp"
#include "vantrel/records/state.hpp"
#include "vantrel/shell/app_lock_record.hpp"
#include "vantrel/shell/app_state.hpp"
#include "vantrel/shell/archive_recovery.hpp"

namespace vantrel::shell {

inline constexpr std::string_view kResetRecordService = "com.vantrel.protected-history-reset";
inline constexpr std::string_view kResetRecordAccount = "active-reset-v1";
inline constexpr std::string_view kFormerVoiceKeyAccount = "encryption-key-v1";

using records::ProtectedHistoryResetPhase;

struct ProtectedHistoryReset {
  std::uint32_t version = 1;
  ProtectedHistoryResetPhase phase = ProtectedHistoryResetPhase::Preparing;
  std::filesystem::path data_root;
};

// Compact JSON, keys in field order.
std::string serialize_protected_history_reset(const ProtectedHistoryReset& record);
// Writes the record over its entry; a store failure is CredentialStore.
Result<void, AppLockError> store_protected_history_reset(platform::SecretStore& secrets,
                                                         const ProtectedHistoryReset& record);

// Io with the system's text of `os_error` ("… (os error N)").
AppLockError removal_io_error(int os_error);

// Removes the file at `path`, looked up and removed by name in its open folder without
// following a link: nothing there is success; a folder or a link is refused with "refusing to
// remove non-regular/symlink path: " + path.
Result<void, AppLockError> remove_regular_file(const std::filesystem::path& path);
// Removes the folder at `path` and everything in it, each folder opened from its parent's
// descriptor without following links: a linked folder is refused with "refusing to traverse
// symlink directory: " + path, a link inside with "refusing to erase symlink: " + its path.
// Nothing there, or no folder there, is success with nothing removed.
Result<void, AppLockError> remove_tree_without_links(const std::filesystem::path& path);

// Points where a test can make a reset fail as the machine could; unset in normal use. Runs
// once each phase's record is written; an error it answers ends the reset in that phase.
struct ResetHooks {
  std::function<Result<void, AppLockError>(ProtectedHistoryResetPhase phase)> fail_phase;
};

// The erase of an open archive, phase by phase under the NuclearReset exclusive operation,
// which is released on every path: the new, empty archive.
Result<archive::ArchiveStore, AppLockError> erase_protected_history(DesktopAppState& state,
                                                                    const archive::ArchiveStore& open,
                                                                    const std::filesystem::path& data_root,
                                                                    const ResetHooks& hooks = {});

// Refuses all but the typed word "DELETE"; stops the runtime, erases (the archive slot held for
// reading meanwhile; without an open archive the same files are erased without a record),
// installs the new archive and clears the app lock.
Result<records::RuntimeContractSnapshot, std::string> execute_nuclear_reset(DesktopAppState& state,
                                                                           std::string_view confirmation,
                                                                           const ResetHooks& hooks = {});

// execute_app_lock_nuclear_reset: the reset, then the follow-up; a failed reset restarts nothing.
Result<records::RuntimeContractSnapshot, std::string> handle_execute_app_lock_nuclear_reset(
    DesktopAppState& state, std::string_view confirmation, const ArchiveFollowUp& follow_up);

}  // namespace vantrel::shell
