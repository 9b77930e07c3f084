// The protected-history reset over a real SQLCipher archive and a scripted secret store: what
// it erases and keeps, where each failing phase leaves the files and the progress record, the
// links it refuses, and the erase without an open archive.

#include "vantrel/shell/history_reset.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "scripted_secret_store.hpp"
#include "shell_test_support.hpp"
#include "vantrel/archive/timeline.hpp"
#include "vantrel/common/files.hpp"
#include "vantrel/shell/app_lock.hpp"
#include "vantrel/testing/files.hpp"
#include "vantrel/testing/temp_folder.hpp"

namespace vantrel::shell {
namespace {

namespace fs = std::filesystem;
using Phase = ProtectedHistoryResetPhase;
using vantrel::testing::file_text;

// A file with its missing folders made.
void put_text(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  // The qualified name is needed: unqualified, this would call the function itself.
  vantrel::testing::put_text(path, text);
}

// Ends inside an open quote. record_at() adds the phase name, closes the quote and appends the
// data root.
constexpr const char* kRecordPrefix = R"({"version":1,"phase":")";

// A passcode record whose attempts are used up: the lock stays engaged whatever is typed.
std::string exhausted_passcode_record() {
  AppLockConfigurationV2 record;
  record.method = AppLockMethod::Passcode;
  record.iterations = 1;
  record.salt_hex = std::string(64, '0');
  record.hash_hex = std::string(64, '1');
  // The part that matters: with the count at its limit no typed passcode can release the lock, so
  // the reset has to work without one.
  record.failed_attempt_count = kMaxPasscodeAttempts;
  return serialize_app_lock_configuration(record);
}

// Sets or clears a file's immutable flag, which makes the system refuse to remove it even to root.
bool set_immutable(const fs::path& path, bool on) {
  // Reading access is enough to get at the flags, and O_NONBLOCK keeps the open from hanging on a
  // pipe. The descriptor closes itself on each return.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  int flags = 0;
  // The present flags are read first so that the write below changes the one bit and keeps the
  // others. File systems without such flags fail here and give false.
  if (!fd.valid() || ::ioctl(fd.get(), FS_IOC_GETFLAGS, &flags) != 0) return false;
  flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
  return ::ioctl(fd.get(), FS_IOC_SETFLAGS, &flags) == 0;
}

class HistoryReset : public ::testing::Test {
 protected:
  void SetUp() override { fresh_scene(); }
  void TearDown() override {
    // A file still marked immutable could not be deleted when the temporary folder is removed.
    for (const fs::path& held : immutable_) set_immutable(held, false);
  }

  // A data root of its own: an open archive with one frame, an exhausted passcode, history files,
  // settings and models, and a file outside it.
  void fresh_scene() {
    // Releases files held by the previous scene, because the list of them is cleared next.
    TearDown();
    immutable_.clear();
    // Gives the scene its own folder names: SetUp makes root1, and a test that calls this again
    // moves on to root2, untouched by what was done to the first.
    ++scene_;
    secrets_ = std::make_shared<testing::ScriptedSecretStore>();
    testing::use_home(home_.path());
    // Stored before the state is created, so the program starts up locked, as checked below.
    secrets_->put_text(kAppLockService, kAppLockAccount, exhausted_passcode_record());
    secrets_->put(kVoiceKeyService, kVoiceKeyAccount, std::vector<std::uint8_t>(32, 3));
    secrets_->put(kVoiceKeyService, kFormerVoiceKeyAccount, std::vector<std::uint8_t>(32, 4));
    state_ = DesktopAppState::create(root(), testing::services_with(secrets_));
    ASSERT_TRUE(state_->archive.get());
    ASSERT_TRUE(state_->app_lock_engaged.get());
    testing::insert_test_frame(*state_->archive.get(), "1700000000_000001.webp", 1700000000.0);
    // Opening the archive put this key in the store. It is kept so that tests can tell an
    // untouched key from a newly made one.
    key_before_ = *secrets_->value(kArchiveKeyService, kArchiveKeyAccount);

    // The model and settings.json must survive a reset. The audio, the log, the recovery folder
    // and the recovery marker are the history that must go, and the file outside the root reveals
    // a link that was followed.
    put_text(root() / "models" / "speech" / "model.bin", "model");
    put_text(root() / "audio" / "nested" / "voice_1.vtaudio", "audio");
    put_text(root() / "logs" / "Vantrel_old.log", "old log");
    put_text(root() / "vantrel-recovery-0b7e4c3e-8a7f-4f1e-9d1c-2f6b1a3c4d5e" / "vantrel.db", "copy");
    put_text(root() / ".vantrel.db.active-recovery.json", "{}");
    put_text(root() / "settings.json", "{}");
    put_text(outside(), "not the program's");
  }

  fs::path root() const { return home_.path() / ("root" + std::to_string(scene_)); }
  fs::path outside() const { return home_.path() / ("outside" + std::to_string(scene_)) / "keep.txt"; }
  std::optional<std::string> record() const { return secrets_->text(kResetRecordService, kResetRecordAccount); }
  // Spells the record out as text instead of using the program's own writer, so a change in the
  // stored form is noticed. The path goes in unescaped, which holds while it has no quotes or
  // backslashes.
  std::string record_at(Phase phase) const {
    return kRecordPrefix + std::string(protected_history_reset_phase_name(phase)) + R"(","data_root":")" +
           root().string() + "\"}";
  }
  // True as soon as one of the four is left. A false result therefore proves all of them gone,
  // while a true one does not prove that all are still there.
  bool history_files_left() const {
    return fs::exists(root() / "audio") || fs::exists(root() / "logs") ||
           fs::exists(root() / "vantrel-recovery-0b7e4c3e-8a7f-4f1e-9d1c-2f6b1a3c4d5e") ||
           fs::exists(root() / ".vantrel.db.active-recovery.json");
  }
  // The new archive, if one is installed, and how many frames it holds.
  std::int64_t installed_frames() const {
    // Both no open archive and a failed read give -1, so 0 means an archive that is open and holds
    // no frames.
    const auto store = state_->archive.get();
    if (!store) return -1;
    auto page = archive::list_timeline_page(*store, 0, 10, {});
    return page ? static_cast<std::int64_t>(page->total_count) : -1;
  }
  void hold(const fs::path& path) {
    if (!set_immutable(path, true)) GTEST_SKIP() << "this file system keeps no immutable flag";
    // Noted once the flag is really set, so TearDown knows which files to release.
    immutable_.push_back(path);
  }

  // Declared first and so destroyed last, after the state has let go of the files inside it.
  vantrel::testing::TempFolder home_{"vantrel-reset"};
  std::shared_ptr<testing::ScriptedSecretStore> secrets_ = std::make_shared<testing::ScriptedSecretStore>();
  std::shared_ptr<DesktopAppState> state_;
  std::vector<std::uint8_t> key_before_;
  std::vector<fs::path> immutable_;
  int scene_ = 0;
};

// Lower case, a longer word, added punctuation and an empty answer are all refused, and a refusal
// comes before even the progress record is written.
TEST_F(HistoryReset, OnlyTheTypedWordStartsIt) {
  for (const char* typed : {"delete", "DELETED", "DELETE!", ""}) {
    auto answer = execute_nuclear_reset(*state_, typed);
    ASSERT_FALSE(answer) << typed;
    EXPECT_EQ(answer.error(), "Type DELETE in all capitals to confirm erasing your Timeline.");
  }
  EXPECT_EQ(installed_frames(), 1);
  EXPECT_TRUE(history_files_left());
  EXPECT_FALSE(record());
}

TEST_F(HistoryReset, ErasesTheHistoryWhileLockedAtTheAttemptLimitAndKeepsSettingsAndModels) {
  int runtimes = 0;
  int trays = 0;
  int events = 0;
  // The word is accepted with a space before it and a newline after it. The three follow-ups count
  // their calls, and each must run exactly once after a finished reset.
  auto snapshot = handle_execute_app_lock_nuclear_reset(
      *state_, " DELETE\n", ArchiveFollowUp{[&] { ++runtimes; }, [&] { ++trays; }, [&] { ++events; }});
  ASSERT_TRUE(snapshot) << snapshot.error();
  EXPECT_EQ((std::array{runtimes, trays, events}), (std::array{1, 1, 1}));

  EXPECT_FALSE(history_files_left());
  EXPECT_TRUE(fs::exists(root() / "settings.json"));
  EXPECT_EQ(file_text(root() / "models" / "speech" / "model.bin"), "model");
  EXPECT_EQ(file_text(outside()), "not the program's");

  // Zero and not -1: a new, empty archive has already been installed in place of the old one.
  EXPECT_EQ(installed_frames(), 0);
  const auto key = secrets_->value(kArchiveKeyService, kArchiveKeyAccount);
  ASSERT_TRUE(key);
  EXPECT_EQ(key->size(), 32u);
  // The new archive has a new key, so the old one is not reused for later history.
  EXPECT_NE(*key, key_before_);
  EXPECT_FALSE(secrets_->value(kVoiceKeyService, kVoiceKeyAccount));
  EXPECT_FALSE(secrets_->value(kVoiceKeyService, kFormerVoiceKeyAccount));
  EXPECT_FALSE(record()) << "deleted once finished";

  // The passcode record is replaced by the default configuration, not deleted.
  EXPECT_EQ(secrets_->text(kAppLockService, kAppLockAccount), serialize_app_lock_configuration({}));
  EXPECT_FALSE(state_->app_lock_engaged.get());
  EXPECT_FALSE(state_->app_lock_configuration_error.get());
  EXPECT_FALSE(state_->archive_failure.get());
  // The refusal names the missing passcode and not the used-up attempts, so the old count went
  // with the old record.
  EXPECT_EQ(verify_passcode_attempt(*state_, "1234").error(), "App Lock is not configured with a passcode");
}

TEST_F(HistoryReset, AFailureInEachPhaseStopsThereWithTheRecordAtThatPhaseAndTheOperationReleased) {
  struct Case {
    Phase failing;
    bool database_left;
    bool history_left;
    bool keys_left;
  };
  // The rows say what is left when each phase fails. The hook stops a phase after its record is
  // written but before its work: at ErasingArchive the database is still there, at ErasingFiles it
  // is gone while the audio remains, and at RemovingCredentials the files are gone too while the
  // keys remain.
  const std::vector<Case> cases = {
      {Phase::Preparing, true, true, true},
      {Phase::Draining, true, true, true},
      {Phase::ErasingArchive, true, true, true},
      {Phase::ErasingFiles, false, true, true},
      {Phase::RemovingCredentials, false, false, true},
      {Phase::CompletedAwaitingContinue, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(protected_history_reset_phase_name(c.failing));
    // Each case needs a full scene, since the case before it may have erased part of its own.
    fresh_scene();
    const fs::path database = root() / "vantrel.db";
    // Holds on to the old archive object, because the reset may take it out of the state and its
    // coordinator is questioned at the end.
    const auto open = state_->archive.get();
    ResetHooks hooks;
    hooks.fail_phase = [&](Phase phase) -> Result<void, AppLockError> {
      // Errors other than the phase under test must not occur, so each other phase returns success
      // and the reset runs on up to the chosen one.
      if (phase == c.failing) return fail(AppLockError{AppLockError::Kind::Io, {}, "injected"});
      return {};
    };
    auto answer = execute_nuclear_reset(*state_, "DELETE", hooks);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "I/O error during nuclear reset: injected");
    EXPECT_EQ(record(), record_at(c.failing));
    EXPECT_EQ(fs::exists(database), c.database_left);
    EXPECT_EQ(history_files_left(), c.history_left);
    EXPECT_EQ(secrets_->value(kArchiveKeyService, kArchiveKeyAccount).has_value(), c.keys_left);
    EXPECT_EQ(secrets_->value(kVoiceKeyService, kVoiceKeyAccount).has_value(), c.keys_left);
    EXPECT_TRUE(state_->app_lock_engaged.get()) << "a failed reset leaves the lock as it was";
    EXPECT_TRUE(fs::exists(root() / "settings.json"));
    // Starting another exclusive operation succeeds only if the failed reset gave up its own. If
    // it kept it, later backups or recoveries would be refused.
    EXPECT_TRUE(open->coordinator().begin_exclusive_operation(archive::ExclusiveOperationKind::Recovery,
                                                              std::chrono::seconds(1)))
        << "the exclusive operation is released";
  }
}

// The three failures follow each other on one scene, so each also shows that an earlier failed
// attempt does not stand in the way of the next.
TEST_F(HistoryReset, TheSecretStoreCanEndItAtTheFirstRecordAtTheCredentialsAndBeforeAnyFileIsTouched) {
  // With writes failing, the very first progress record cannot be stored. The reset must then
  // stop, as nothing would tell how far it got.
  secrets_->fail_writes(platform::SecretStoreError{platform::SecretStoreErrorKind::InteractionRequired, {}});
  auto answer = execute_nuclear_reset(*state_, "DELETE");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "credential store error: user interaction required to unlock keyring");
  EXPECT_EQ(installed_frames(), 1) << "nothing erased, the archive still open";
  EXPECT_TRUE(history_files_left());
  secrets_->fail_writes(std::nullopt);

  // Another exclusive operation holds the archive: refused before anything is erased.
  {
    // The merge is held until the end of this block. Its release there is what lets the third
    // attempt get past the archive.
    auto merge = state_->archive.get()->coordinator().begin_exclusive_operation(
        archive::ExclusiveOperationKind::BackupMerge, std::chrono::seconds(1));
    ASSERT_TRUE(merge);
    answer = execute_nuclear_reset(*state_, "DELETE");
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "archive error during nuclear reset: archive SQLite error: exclusive operation already active: BackupMerge");
    // The record already stands at Preparing, so it is written before the exclusive operation is
    // asked for.
    EXPECT_EQ(record(), record_at(Phase::Preparing));
    EXPECT_TRUE(history_files_left());
  }

  // Writes work again but deletes fail, so the reset passes through the archive and the files and
  // stops at the keys.
  secrets_->fail_deletes(platform::SecretStoreError{platform::SecretStoreErrorKind::AccessDenied, {}});
  answer = execute_nuclear_reset(*state_, "DELETE");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "credential store error: access denied by OS credential store");
  EXPECT_EQ(record(), record_at(Phase::RemovingCredentials));
  EXPECT_FALSE(history_files_left());
}

TEST_F(HistoryReset, LinksInsideOrInPlaceOfAudioAndLogsStopItWithoutBeingFollowed) {
  // Each places a link in the scene and answers where, with the refusal it must meet.
  struct Case {
    std::function<fs::path()> arrange;
    std::string refusal;
  };
  // Replaces the folder itself with a link to the folder outside, so following it would reach
  // keep.txt.
  const auto in_place_of = [this](const char* name) {
    fs::remove_all(root() / name);
    fs::create_directory_symlink(outside().parent_path(), root() / name);
    return root() / name;
  };
  // The functions read root() when they are called, not when the table is built, so every link
  // lands in the scene made just before.
  const std::vector<Case> cases = {
      {[&] {
         fs::create_symlink(outside(), root() / "logs" / "link.log");
         return root() / "logs" / "link.log";
       },
       "refusing to erase symlink: "},
      {[&] {
         fs::create_directory_symlink(outside().parent_path(), root() / "audio" / "nested" / "linked");
         return root() / "audio" / "nested" / "linked";
       },
       "refusing to erase symlink: "},
      {[&] { return in_place_of("logs"); }, "refusing to traverse symlink directory: "},
      {[&] { return in_place_of("audio"); }, "refusing to traverse symlink directory: "},
  };
  for (const Case& c : cases) {
    // The scene must come before the link is arranged, as it changes the folders that root() and
    // outside() name.
    fresh_scene();
    const fs::path link = c.arrange();
    SCOPED_TRACE(link.string());
    auto answer = execute_nuclear_reset(*state_, "DELETE");
    ASSERT_FALSE(answer);
    // The wording tells the two situations apart: a link met inside a folder is refused for
    // erasing, one standing in for the folder itself for traversing. Both name the link's own
    // path, not its target.
    EXPECT_EQ(answer.error(), "I/O error during nuclear reset: " + c.refusal + link.string());
    EXPECT_EQ(record(), record_at(Phase::ErasingFiles));
    EXPECT_EQ(file_text(outside()), "not the program's");
    // Files are erased before credentials, so a stop at a link never reaches the keys.
    EXPECT_TRUE(secrets_->value(kArchiveKeyService, kArchiveKeyAccount)) << "the keys stay";
  }
}

TEST_F(HistoryReset, TheRemovalRoutinesRefuseWhatTheyMustNotFollow) {
  const fs::path folder = root() / "audio";
  const fs::path linked = root() / "linked.txt";
  // The target is a regular file, so the refusal below holds only if the link itself is examined
  // and not what it points to.
  fs::create_symlink(outside(), linked);
  EXPECT_EQ(remove_regular_file(folder).error().display(),
            "I/O error during nuclear reset: refusing to remove non-regular/symlink path: " + folder.string());
  EXPECT_EQ(remove_regular_file(linked).error().display(),
            "I/O error during nuclear reset: refusing to remove non-regular/symlink path: " + linked.string());
  // Something already gone counts as removed, which lets a reset be repeated after it stopped
  // halfway.
  EXPECT_TRUE(remove_regular_file(root() / "missing"));
  EXPECT_TRUE(remove_tree_without_links(root() / "missing"));
  EXPECT_TRUE(remove_tree_without_links(root() / "settings.json")) << "not a folder: nothing removed";
  EXPECT_TRUE(fs::exists(root() / "settings.json"));
  EXPECT_TRUE(remove_tree_without_links(folder));
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_EQ(file_text(outside()), "not the program's");
}

TEST_F(HistoryReset, WithoutAnOpenArchiveAProgramThatHasTheDataRootKeepsEverything) {
  (void)testing::close_archive(*state_);
  // Puts the state where a failed opening leaves it: no archive, and a reason for it.
  state_->archive_failure.set(ArchiveOpenFailure{DatabaseRecoveryMode::StandardRecovery, "unreadable"});
  // Stands in for another program that has opened the archive there since.
  auto other = archive::DataRootLock::acquire(root() / kArchiveFileName);
  // The lock is held by this variable to the end of the test, so the reset meets it taken.
  ASSERT_TRUE(other) << other.error().display();
  auto answer = execute_nuclear_reset(*state_, "DELETE");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "archive in use by another program: " + root().string());
  EXPECT_TRUE(fs::exists(root() / "vantrel.db"));
  EXPECT_TRUE(history_files_left());
  // The unchanged key matters as much as the files: without it the other program's archive could
  // not be opened again.
  EXPECT_EQ(secrets_->value(kArchiveKeyService, kArchiveKeyAccount), key_before_);
}

TEST_F(HistoryReset, WithoutAnOpenArchiveTheSameHistoryIsErasedAndARemovalItCouldNotMakeIsTheAnswer) {
  const auto closed = testing::close_archive(*state_);
  state_->archive_failure.set(ArchiveOpenFailure{DatabaseRecoveryMode::StandardRecovery, "unreadable"});
  // Links inside are removed, never followed.
  fs::create_symlink(outside(), root() / "logs" / "link.log");
  const fs::path held = root() / "audio" / "nested" / "voice_1.vtaudio";
  // The immutable flag makes one removal fail in the middle of the history, with the EPERM
  // expected below.
  hold(held);

  auto answer = execute_nuclear_reset(*state_, "DELETE");
  ASSERT_FALSE(answer);
  // The failed removal is reported at the end instead of stopping the erase, so the checks that
  // follow find the other history gone.
  EXPECT_EQ(answer.error(), "I/O error during nuclear reset: " + os_error_text(EPERM));
  EXPECT_TRUE(fs::exists(held));
  EXPECT_FALSE(fs::exists(root() / "vantrel-recovery-0b7e4c3e-8a7f-4f1e-9d1c-2f6b1a3c4d5e")) << "erased all the same";
  EXPECT_FALSE(fs::exists(root() / ".vantrel.db.active-recovery.json"));
  // The whole folder went, link included, while the file it pointed to is still there. With an
  // open archive the same link would have stopped the reset.
  EXPECT_FALSE(fs::exists(root() / "logs"));
  EXPECT_FALSE(fs::exists(root() / "vantrel.db"));
  EXPECT_EQ(file_text(outside()), "not the program's");
  EXPECT_TRUE(secrets_->value(kArchiveKeyService, kArchiveKeyAccount)) << "a failed erase keeps the keys";
  EXPECT_TRUE(state_->app_lock_engaged.get());
  EXPECT_FALSE(record()) << "no progress record without an archive";

  // With the obstacle gone the same call is made again, now on a root where the database and most
  // of the history are already missing.
  set_immutable(held, false);
  auto snapshot = execute_nuclear_reset(*state_, "DELETE");
  ASSERT_TRUE(snapshot) << snapshot.error();
  EXPECT_FALSE(history_files_left());
  // The second attempt finishes the erase and then installs a new archive, although none was open
  // when it began.
  EXPECT_EQ(installed_frames(), 0);
  EXPECT_NE(*secrets_->value(kArchiveKeyService, kArchiveKeyAccount), key_before_);
  EXPECT_FALSE(secrets_->value(kVoiceKeyService, kVoiceKeyAccount));
  EXPECT_FALSE(state_->app_lock_engaged.get());
  // The reason noted for the failed opening is cleared too, so the program no longer counts the
  // archive as unreadable.
  EXPECT_FALSE(state_->archive_failure.get());
  EXPECT_EQ(secrets_->text(kAppLockService, kAppLockAccount), serialize_app_lock_configuration({}));
}

}  // namespace
}  // namespace vantrel::shell
