#include "vantrel/shell/history_reset.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "vantrel/archive/relocation.hpp"
#include "vantrel/common/files.hpp"
#include "vantrel/common/json.hpp"
#include "vantrel/common/text.hpp"
#include "vantrel/shell/live_runtime.hpp"
#include "vantrel/shell/runtime_snapshot.hpp"

namespace vantrel::shell {

namespace {
namespace fs = std::filesystem;
using Phase = ProtectedHistoryResetPhase;
using Snapshot = records::RuntimeContractSnapshot;

constexpr std::size_t kKeySize = 32;
constexpr std::chrono::seconds kResetDrainTimeout{10};
constexpr std::string_view kTypeDelete = "Type DELETE in all capitals to confirm erasing your Timeline.";

AppLockError io_error(std::string detail) { return AppLockError{AppLockError::Kind::Io, {}, std::move(detail)}; }
AppLockError archive_error(const archive::ArchiveError& error) {
  return AppLockError{AppLockError::Kind::Archive, {}, error.display()};
}

// What the walker does with a link it meets: the reset refuses it, the erase without an open
// archive removes the link itself. Neither ever follows one.
enum class LinkRule { Refuse, Unlink };

// The folder holding `path`, opened; its name inside it is path.filename().
Result<UniqueFd, AppLockError> open_parent(const fs::path& path) {
  const fs::path parent = path.has_parent_path() ? path.parent_path() : fs::path(".");
  UniqueFd folder(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid()) return fail(removal_io_error(errno));
  return folder;
}

// Removes `name` of the open folder, an entry already looked up as not a folder.
Result<void, AppLockError> unlink_entry(int folder, const std::string& name) {
  if (::unlinkat(folder, name.c_str(), 0) != 0 && errno != ENOENT) return fail(removal_io_error(errno));
  return {};
}

Result<void, AppLockError> remove_folder_at(int parent, const std::string& name, const fs::path& shown, LinkRule links);

// Empties the open folder `folder` (shown as `shown`) entry by entry.
Result<void, AppLockError> remove_entries(int folder, const fs::path& shown, LinkRule links) {
  auto names = list_names_at(folder, shown);
  if (!names) return fail(removal_io_error(names.error().os_error));
  for (const std::string& name : *names) {
    const fs::path entry = shown / name;
    struct stat info{};
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;
      return fail(removal_io_error(errno));
    }
    if (S_ISLNK(info.st_mode)) {
      if (links == LinkRule::Refuse) return fail(io_error("refusing to erase symlink: " + entry.string()));
      if (auto removed = unlink_entry(folder, name); !removed) return removed;
    } else if (S_ISDIR(info.st_mode)) {
      if (auto removed = remove_folder_at(folder, name, entry, links); !removed) return removed;
    } else if (auto removed = unlink_entry(folder, name); !removed) {
      return removed;
    }
  }
  return {};
}

// Removes the folder `name` of `parent` with its content. A link swapped in after the look-up
// fails to open as a folder and is treated as the link it is.
Result<void, AppLockError> remove_folder_at(int parent, const std::string& name, const fs::path& shown, LinkRule links) {
  UniqueFd folder(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder.valid()) {
    if (errno != ELOOP && errno != ENOTDIR) return fail(removal_io_error(errno));
    if (links == LinkRule::Refuse) return fail(io_error("refusing to erase symlink: " + shown.string()));
    return unlink_entry(parent, name);
  }
  if (auto emptied = remove_entries(folder.get(), shown, links); !emptied) return emptied;
  if (::unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) return fail(removal_io_error(errno));
  return {};
}

// remove_tree_without_links with the given rule for links, the top folder's own included.
// `path` looked up in its open folder without following a link; none when nothing is there.
struct LookedUp {
  UniqueFd parent;
  std::string name;
  struct stat info{};
};
Result<std::optional<LookedUp>, AppLockError> look_up(const fs::path& path) {
  auto parent = open_parent(path);
  if (!parent) return fail(std::move(parent.error()));
  LookedUp found{std::move(*parent), path.filename().string(), {}};
  if (::fstatat(found.parent.get(), found.name.c_str(), &found.info, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return std::optional<LookedUp>();
    return fail(removal_io_error(errno));
  }
  return std::optional<LookedUp>(std::move(found));
}

Result<void, AppLockError> remove_tree(const fs::path& path, LinkRule links) {
  auto found = look_up(path);
  if (!found) return fail(std::move(found.error()));
  if (!*found) return {};
  const LookedUp& entry = **found;
  if (S_ISLNK(entry.info.st_mode)) {
    if (links == LinkRule::Refuse) return fail(io_error("refusing to traverse symlink directory: " + path.string()));
    return unlink_entry(entry.parent.get(), entry.name);
  }
  if (!S_ISDIR(entry.info.st_mode)) return {};
  return remove_folder_at(entry.parent.get(), entry.name, path, links);
}

// `path` removed as one entry: nothing there is success; a folder, or a link the rule refuses,
// is refused.
Result<void, AppLockError> remove_file(const fs::path& path, LinkRule links) {
  auto found = look_up(path);
  if (!found) return fail(std::move(found.error()));
  if (!*found) return {};
  const LookedUp& entry = **found;
  const bool unlinked_link = S_ISLNK(entry.info.st_mode) && links == LinkRule::Unlink;
  if (!unlinked_link && (S_ISDIR(entry.info.st_mode) || S_ISLNK(entry.info.st_mode))) {
    return fail(io_error("refusing to remove non-regular/symlink path: " + path.string()));
  }
  return unlink_entry(entry.parent.get(), entry.name);
}

// The repair's quarantine folders and records in the data root; none when it cannot be listed.
std::vector<fs::path> recovery_leftovers(const fs::path& data_root) {
  std::vector<fs::path> found;
  auto listing = DirListing::open(data_root);
  if (!listing) return found;
  while (auto entry = collect_dir_entries(*listing)) {
    const std::string name = replace_invalid_utf8(entry->filename().string());
    if (name.starts_with(kQuarantineFolderPrefix) || name.ends_with(kRecoveryRecordSuffix)) found.push_back(*entry);
  }
  return found;
}

// Takes each removal's outcome and answers whether to go on.
using RemovalStep = std::function<bool(Result<void, AppLockError> removed)>;

// The archive's three files, in this order.
bool erase_archive_files(const fs::path& database, LinkRule links, const RemovalStep& each) {
  for (const char* suffix : {"", "-wal", "-shm"}) {
    if (!each(remove_file(fs::path(database.string() + suffix), links))) return false;
  }
  return true;
}

// "audio", "logs", then the recovery copies and records: a folder (links followed to tell) as a
// tree, anything else as one file.
bool erase_history_files(const fs::path& data_root, LinkRule links, const RemovalStep& each) {
  for (const char* folder : {"audio", "logs"}) {
    if (!each(remove_tree(data_root / folder, links))) return false;
  }
  for (const fs::path& leftover : recovery_leftovers(data_root)) {
    std::error_code error;
    const bool folder = fs::is_directory(leftover, error);
    if (!each(folder ? remove_tree(leftover, links) : remove_file(leftover, links))) return false;
  }
  return true;
}

Result<void, AppLockError> delete_history_credentials(platform::SecretStore& secrets) {
  if (auto deleted = secrets.delete_secret(kArchiveKeyService, kArchiveKeyAccount); !deleted) {
    return fail(AppLockError::credential_store(deleted.error()));
  }
  if (auto deleted = secrets.delete_secret(kVoiceKeyService, kVoiceKeyAccount); !deleted) {
    return fail(AppLockError::credential_store(deleted.error()));
  }
  (void)secrets.delete_secret(kVoiceKeyService, kFormerVoiceKeyAccount);
  return {};
}

// The default record (disabled), written under the verifier's lock like every other write.
Result<void, AppLockError> write_default_app_lock(DesktopAppState& state) {
  return state.passcode_verifier.change_record(
      [](const AppLockStore& store) { return store_app_lock_configuration(store, AppLockConfigurationV2{}); });
}

// Without an open archive (it would not open): the same files erased, links removed instead of
// followed or refused, every removal tried; the first failure is the answer and keeps the keys.
Result<archive::ArchiveStore, std::string> erase_without_archive(DesktopAppState& state, const fs::path& data_root) {
  // Another program that has the archive open keeps it; held until the fresh archive takes it.
  auto held = archive::DataRootLock::acquire(data_root / kArchiveFileName);
  if (!held && held.error().kind == archive::ArchiveErrorKind::InUse) return fail(held.error().display());
  std::optional<AppLockError> first_failure;
  const RemovalStep keep_first = [&](Result<void, AppLockError> removed) {
    if (!removed && !first_failure) first_failure = std::move(removed.error());
    return true;
  };
  erase_archive_files(data_root / kArchiveFileName, LinkRule::Unlink, keep_first);
  erase_history_files(data_root, LinkRule::Unlink, keep_first);
  if (first_failure) return fail(first_failure->display());
  if (auto deleted = delete_history_credentials(*state.secret_store); !deleted) return fail(deleted.error().display());
  if (auto written = write_default_app_lock(state); !written) return fail(written.error().display());
  held = archive::DataRootLock();
  return open_or_create_archive(data_root, *state.secret_store, state.clock);
}

}  // namespace

std::string serialize_protected_history_reset(const ProtectedHistoryReset& record) {
  json::Writer out;
  out.begin_object();
  out.key("version").value(static_cast<std::uint64_t>(record.version));
  out.key("phase").value(records::protected_history_reset_phase_name(record.phase));
  out.key("data_root").value(record.data_root.string());
  out.end_object();
  return out.take();
}

Result<void, AppLockError> store_protected_history_reset(platform::SecretStore& secrets,
                                                         const ProtectedHistoryReset& record) {
  const std::string text = serialize_protected_history_reset(record);
  if (auto written = secrets.write_secret(kResetRecordService, kResetRecordAccount, crypto::as_bytes(text)); !written) {
    return fail(AppLockError::credential_store(written.error()));
  }
  return {};
}

AppLockError removal_io_error(int os_error) { return io_error(os_error_text(os_error)); }

Result<void, AppLockError> remove_regular_file(const fs::path& path) { return remove_file(path, LinkRule::Refuse); }

Result<void, AppLockError> remove_tree_without_links(const fs::path& path) { return remove_tree(path, LinkRule::Refuse); }

Result<archive::ArchiveStore, AppLockError> erase_protected_history(DesktopAppState& state,
                                                                    const archive::ArchiveStore& open,
                                                                    const fs::path& data_root, const ResetHooks& hooks) {
  platform::SecretStore& secrets = *state.secret_store;
  const auto enter = [&](Phase phase) -> Result<void, AppLockError> {
    if (auto stored = store_protected_history_reset(secrets, ProtectedHistoryReset{1, phase, data_root}); !stored) {
      return stored;
    }
    if (hooks.fail_phase) return hooks.fail_phase(phase);
    return {};
  };

  if (auto entered = enter(Phase::Preparing); !entered) return fail(entered.error());
  auto exclusive = open.coordinator().begin_exclusive_operation(archive::ExclusiveOperationKind::NuclearReset,
                                                                kResetDrainTimeout);
  if (!exclusive) return fail(archive_error(exclusive.error()));

  if (auto entered = enter(Phase::Draining); !entered) return fail(entered.error());
  const fs::path database = archive::archive_database_path(open);
  archive::suspend_reads_and_checkpoint(open);
  archive::release_data_root(open);  // closed for good: the fresh archive takes the root

  std::optional<AppLockError> failure;
  const RemovalStep stop_at_first = [&](Result<void, AppLockError> removed) {
    if (!removed) failure = std::move(removed.error());
    return !failure;
  };
  if (auto entered = enter(Phase::ErasingArchive); !entered) return fail(entered.error());
  if (!erase_archive_files(database, LinkRule::Refuse, stop_at_first)) return fail(std::move(*failure));
  if (auto entered = enter(Phase::ErasingFiles); !entered) return fail(entered.error());
  if (!erase_history_files(data_root, LinkRule::Refuse, stop_at_first)) return fail(std::move(*failure));

  if (auto entered = enter(Phase::RemovingCredentials); !entered) return fail(entered.error());
  if (auto deleted = delete_history_credentials(secrets); !deleted) return fail(deleted.error());
  if (auto written = write_default_app_lock(state); !written) return fail(written.error());

  if (auto entered = enter(Phase::CompletedAwaitingContinue); !entered) return fail(entered.error());
  crypto::SecretBuffer key(kKeySize);
  if (auto drawn = crypto::random_bytes(key.span()); !drawn) {
    return fail(AppLockError::credential_store({platform::SecretStoreErrorKind::Io, drawn.error().message}));
  }
  if (auto stored = secrets.write_secret(kArchiveKeyService, kArchiveKeyAccount, key.span()); !stored) {
    return fail(AppLockError::credential_store(stored.error()));
  }
  auto fresh = archive::create_archive(database, archive::ArchiveKey(key.data(), kKeySize), state.clock);
  if (!fresh) return fail(archive_error(fresh.error()));
  // A record that cannot be deleted drops the fresh archive's only handle, which closes it.
  if (auto deleted = secrets.delete_secret(kResetRecordService, kResetRecordAccount); !deleted) {
    return fail(AppLockError::credential_store(deleted.error()));
  }
  return std::move(*fresh);
}

Result<Snapshot, std::string> execute_nuclear_reset(DesktopAppState& state, std::string_view confirmation,
                                                    const ResetHooks& hooks) {
  if (trim_white_space(confirmation) != "DELETE") return fail(std::string(kTypeDelete));
  stop_live_runtime(state);
  const fs::path data_root = state.data_root.get();

  // The slot stays held for reading while an open archive is erased, and is let go before the
  // new archive is installed, which takes it for writing.
  std::optional<Result<archive::ArchiveStore, std::string>> erased =
      state.archive.read([&](const std::optional<archive::ArchiveStore>& open)
                             -> std::optional<Result<archive::ArchiveStore, std::string>> {
        if (!open) return std::nullopt;
        auto fresh = erase_protected_history(state, *open, data_root, hooks);
        if (!fresh) return Result<archive::ArchiveStore, std::string>(fail(fresh.error().display()));
        return Result<archive::ArchiveStore, std::string>(std::move(*fresh));
      });
  if (!erased) erased = erase_without_archive(state, data_root);
  if (!*erased) return fail(std::move(erased->error()));

  start_archive_services(state, std::move(**erased));
  state.app_lock_configuration_error.set(std::nullopt);
  state.app_lock_engaged.set(false);
  return build_runtime_contract_snapshot(state);
}

Result<Snapshot, std::string> handle_execute_app_lock_nuclear_reset(DesktopAppState& state,
                                                                    std::string_view confirmation,
                                                                    const ArchiveFollowUp& follow_up) {
  auto snapshot = execute_nuclear_reset(state, confirmation);
  if (snapshot) follow_up.run();
  return snapshot;
}

}  // namespace vantrel::shell
