// Retrying and repairing an archive that would not open, over real SQLCipher archives and a
// scripted secret store: what each refusal leaves alone, what a repair leaves on disk at each
// step it can fail in, and the verified copies it keeps.

#include "vantrel/shell/archive_recovery.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <map>
#include <thread>

#include "live_runtime_fakes.hpp"
#include "scripted_secret_store.hpp"
#include "shell_test_support.hpp"
#include "vantrel/archive/keying.hpp"
#include "vantrel/archive/timeline.hpp"
#include "vantrel/common/crypto.hpp"
#include "vantrel/common/hex.hpp"
#include "vantrel/common/json.hpp"
#include "vantrel/shell/live_runtime.hpp"
#include "vantrel/testing/files.hpp"
#include "vantrel/testing/temp_folder.hpp"

namespace vantrel::shell {
namespace {

namespace fs = std::filesystem;
using Kind = platform::SecretLookup::Kind;
using vantrel::testing::file_bytes;
using vantrel::testing::put_file;

// One repeated byte, so two fills give two different keys. A size other than 32 makes a stored key
// that cannot be used, as in key_of(9, 16).
std::vector<std::uint8_t> key_of(std::uint8_t fill, std::size_t size = 32) { return std::vector<std::uint8_t>(size, fill); }

// Whether `key` opens the archive file, checked beside the store that has it open.
bool keyed_with(const fs::path& database, const std::vector<std::uint8_t>& key) {
  // Kept in a local because the check receives only a view of this text.
  const auto text = archive::key_text_of(archive::ArchiveKey(key.data(), 32));
  return archive::verify_archive_key(database.string(), text.view()).has_value();
}

std::int64_t frame_count(const archive::ArchiveStore& store) {
  // The page is fetched only for its total, which tells the old archive with one frame from a
  // fresh one with none.
  return static_cast<std::int64_t>(archive::list_timeline_page(store, 0, 100, {}).value().total_count);
}

// A data root whose archive is a real SQLCipher file with one frame, made under `archive_key`,
// with `stored_key` in the secret store; a write-ahead log left beside it unless told otherwise.
class Scene {
 public:
  // Taking the two keys separately lets a test make an archive that its store cannot open. Without
  // a stored key the secret store stays empty.
  Scene(const fs::path& root, const std::vector<std::uint8_t>& archive_key, std::optional<std::vector<std::uint8_t>> stored_key)
      : root_(root) {
    fs::create_directories(root_);
    {
      // The store lives only in this block. It has to be closed before boot(), which would
      // otherwise find the archive in use.
      auto made = archive::create_archive(database(), archive::ArchiveKey(archive_key.data(), 32));
      EXPECT_TRUE(made) << made.error().display();
      if (made) testing::insert_test_frame(*made, "1700000000_000001.webp", 1700000000.0);
    }
    if (stored_key) secrets_->put(kArchiveKeyService, kArchiveKeyAccount, *stored_key);
  }

  // Separate from the constructor, so that a test can add files or script the keyring before the
  // first opening. state() may only be called after this.
  void boot() { state_ = DesktopAppState::create(root_, testing::services_with(secrets_)); }

  fs::path database() const { return root_ / "vantrel.db"; }
  fs::path wal() const { return root_ / "vantrel.db-wal"; }
  fs::path shm() const { return root_ / "vantrel.db-shm"; }
  fs::path record() const { return root_ / ".vantrel.db.active-recovery.json"; }
  std::vector<fs::path> quarantine_folders() const {
    std::vector<fs::path> found;
    // Found by prefix, since the rest of the folder name is a new transaction id for each repair.
    for (const auto& entry : fs::directory_iterator(root_)) {
      if (entry.path().filename().string().starts_with("vantrel-recovery-")) found.push_back(entry.path());
    }
    return found;
  }
  // The record's phase, none without a record.
  std::optional<std::string> record_phase() const {
    // No record means the repair never got as far as its first phase, which the tests tell apart
    // from "Preparing".
    if (!fs::exists(record())) return std::nullopt;
    return json::parse_strict(vantrel::testing::file_text(record()))->find("phase")->as_string();
  }
  // The bytes of each archive file there is now.
  std::map<std::string, std::vector<std::uint8_t>> archive_files() const {
    std::map<std::string, std::vector<std::uint8_t>> files;
    for (const fs::path& path : {database(), wal(), shm()}) {
      // Follows links but passes over directories and pipes. Reading a pipe without a writer would
      // block the test, so such entries are left out of the comparison.
      if (fs::is_regular_file(path)) files[path.filename().string()] = file_bytes(path);
    }
    return files;
  }

  DesktopAppState& state() { return *state_; }
  testing::ScriptedSecretStore& secrets() { return *secrets_; }
  std::optional<std::vector<std::uint8_t>> stored_key() const { return secrets_->value(kArchiveKeyService, kArchiveKeyAccount); }

 private:
  fs::path root_;
  std::shared_ptr<testing::ScriptedSecretStore> secrets_ = std::make_shared<testing::ScriptedSecretStore>();
  std::shared_ptr<DesktopAppState> state_;
};

// Counts what a command set going after it succeeded.
struct CountedFollowUp {
  int runtimes = 0;
  int trays = 0;
  int events = 0;
  // The callbacks point back at this object, so it has to outlive the command they are given to.
  ArchiveFollowUp follow_up() {
    return {[this] { ++runtimes; }, [this] { ++trays; }, [this] { ++events; }};
  }
};

class ArchiveRepair : public ::testing::Test {
 protected:
  void SetUp() override { testing::use_home(home_.path()); }

  // An archive made under one key while the store holds another: it will not open.
  Scene unreadable(const std::string& name, std::vector<std::uint8_t> stored_key = key_of(9)) {
    // The archive is made with fill 7 and the store holds fill 9, or whatever key the test passes.
    // A 16-byte key leads to StableAuthorityLoss instead of StandardRecovery, and both allow a
    // repair.
    Scene scene(home_.path() / name, key_of(7), std::move(stored_key));
    // Filler in place of a write-ahead log, written before boot() so that it is already there when
    // the opening fails. Its size of 5000 comes back in the recovery record.
    put_file(scene.wal(), std::vector<std::uint8_t>(5000, 0x5a));
    scene.boot();
    EXPECT_FALSE(scene.state().archive.get());
    // A repair is refused in RetryOnly mode, so a scene in that state would make the repair tests
    // pass or fail for the wrong reason.
    EXPECT_NE(scene.state().archive_failure.get()->mode, DatabaseRecoveryMode::RetryOnly);
    return scene;
  }

  vantrel::testing::TempFolder home_{"vantrel-repair"};
};

TEST_F(ArchiveRepair, EachRefusalLeavesEveryFileAlone) {
  struct Case {
    const char* confirmation;
    // Changes one condition after the failed opening and leaves the others ready for a repair, so
    // each answer can be traced to that single condition.
    std::function<void(DesktopAppState&)> arrange;
    std::string answer;
  };
  const std::vector<Case> cases = {
      {"RESET", [](DesktopAppState& s) { s.app_lock_engaged.set(true); }, "App Lock is active"},
      {"RESET", [](DesktopAppState& s) { s.archive_failure.set(std::nullopt); },
       "Archive recovery is not currently required."},
      {"RESET",
       [](DesktopAppState& s) { s.archive_failure.set(ArchiveOpenFailure{DatabaseRecoveryMode::RetryOnly, "locked"}); },
       "Archive key is temporarily locked; unlock your OS keychain and retry instead."},
      {"reset", [](DesktopAppState&) {}, "Type RESET to quarantine the unreadable archive and start a fresh Timeline."},
      {"RESET!", [](DesktopAppState&) {}, "Type RESET to quarantine the unreadable archive and start a fresh Timeline."},
  };
  int n = 0;
  for (const Case& c : cases) {
    Scene scene = unreadable("case" + std::to_string(n++));
    // Taken after the failed opening, which may itself leave files behind, so that only the
    // command's own changes would show.
    const auto before = scene.archive_files();
    c.arrange(scene.state());
    CountedFollowUp counted;
    auto answer = handle_repair_and_reset_archive(scene.state(), c.confirmation, counted.follow_up());
    ASSERT_FALSE(answer) << c.answer;
    EXPECT_EQ(answer.error(), c.answer);
    EXPECT_EQ(scene.archive_files(), before) << c.answer;
    EXPECT_TRUE(scene.quarantine_folders().empty()) << c.answer;
    EXPECT_FALSE(scene.record_phase()) << c.answer;
    // The counters only go up, so a sum of 0 means that none of the three ran.
    EXPECT_EQ(counted.runtimes + counted.trays + counted.events, 0) << c.answer;
  }
}

TEST_F(ArchiveRepair, AProgramThatHasTheDataRootKeepsItsFilesUntilItLetsGo) {
  Scene scene = unreadable("root");
  const auto before = scene.archive_files();
  // Stands in for another program that has opened the archive there since.
  std::optional<archive::DataRootLock> other;
  {
    auto held = archive::DataRootLock::acquire(scene.database());
    ASSERT_TRUE(held) << held.error().display();
    // Moved out of the result so that the lock can be released later with reset().
    other.emplace(std::move(*held));
  }
  auto answer = quarantine_and_recreate_archive(scene.state(), "RESET");
  ASSERT_FALSE(answer);
  // The lock is taken on the database path, but the message names the folder, because the whole
  // data root is what is held.
  EXPECT_EQ(answer.error(), "archive error: archive in use by another program: " + (home_.path() / "root").string());
  EXPECT_EQ(scene.archive_files(), before);
  EXPECT_TRUE(scene.quarantine_folders().empty());
  EXPECT_FALSE(scene.record_phase());

  other.reset();
  // The refused attempt left no record or folder, so the same command now runs from the start and
  // makes exactly one quarantine folder.
  auto repaired = quarantine_and_recreate_archive(scene.state(), "RESET");
  ASSERT_TRUE(repaired) << repaired.error();
  EXPECT_EQ(scene.quarantine_folders().size(), 1u);
}

TEST_F(ArchiveRepair, SetsTheArchiveAsideAsVerifiedCopiesAndStartsAFreshOneUnderTheSameKey) {
  Scene scene = unreadable("root");
  // The log is reached through a link, which is followed for the copy; a pipe where the
  // shared-memory file belongs is passed over unopened, so it cannot hang the repair.
  const fs::path outside = home_.path() / "elsewhere-wal";
  // The log's bytes move outside the root and a link takes their place, so the test can see both
  // that the copy has the content and that the target survives.
  fs::rename(scene.wal(), outside);
  fs::create_symlink(outside, scene.wal());
  fs::remove(scene.shm());  // what the failed opening left
  ASSERT_EQ(::mkfifo(scene.shm().c_str(), 0600), 0);
  // Read before the repair, because afterwards the same path holds the fresh archive.
  const auto database_bytes = file_bytes(scene.database());
  const auto wal_bytes = file_bytes(outside);
  const int writes = scene.secrets().writes();

  CountedFollowUp counted;
  // Blanks and tabs around the word are ignored. Case and additional characters are not, as the
  // refusals "reset" and "RESET!" show.
  auto snapshot = handle_repair_and_reset_archive(scene.state(), "  RESET \t", counted.follow_up());
  ASSERT_TRUE(snapshot) << snapshot.error();
  EXPECT_FALSE(snapshot->database_recovery_mode);
  EXPECT_EQ((std::array{counted.runtimes, counted.trays, counted.events}), (std::array{1, 1, 1}));

  const auto folders = scene.quarantine_folders();
  ASSERT_EQ(folders.size(), 1u);
  struct stat info{};
  ASSERT_EQ(::stat(folders[0].c_str(), &info), 0);
  // The copies hold the user's whole history, so the folder is open to its owner only.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_EQ(file_bytes(folders[0] / "vantrel.db"), database_bytes);
  EXPECT_EQ(file_bytes(folders[0] / "vantrel.db-wal"), wal_bytes);
  EXPECT_FALSE(fs::exists(folders[0] / "vantrel.db-shm"));
  // What is there now is the fresh archive's own.
  EXPECT_FALSE(fs::is_symlink(scene.wal()));
  EXPECT_FALSE(fs::is_fifo(scene.shm()));
  EXPECT_EQ(file_bytes(outside), wal_bytes) << "the link's target is never removed";

  const auto record = json::parse_strict(vantrel::testing::file_text(scene.record()));
  ASSERT_TRUE(record);
  // The folder name is the prefix followed by the transaction id. Cutting off the prefix gives the
  // id that the record must repeat, 36 characters long.
  const std::string id = folders[0].filename().string().substr(std::string("vantrel-recovery-").size());
  // Compared as exact text, which fixes the field order and the indentation too. The two preserved
  // files are listed with size and hash, while the pipe was not copied and does not appear.
  const std::string expected = R"({
  "version": 2,
  "transaction_id": ")" + id + R"(",
  "phase": "Completed",
  "database_path": ")" + scene.database().string() + R"(",
  "quarantine_directory": ")" + folders[0].string() + R"(",
  "preserved_files": [
    {
      "filename": "vantrel.db",
      "byte_count": )" + std::to_string(database_bytes.size()) + R"(,
      "sha256_hex": ")" + to_hex(crypto::sha256(database_bytes)) + R"("
    },
    {
      "filename": "vantrel.db-wal",
      "byte_count": 5000,
      "sha256_hex": ")" + to_hex(crypto::sha256(wal_bytes)) + R"("
    }
  ]
})";
  EXPECT_EQ(vantrel::testing::file_text(scene.record()), expected);
  EXPECT_EQ(id.size(), 36u);

  // The fresh archive is the installed one, empty, under the key that was stored; nothing written.
  EXPECT_EQ(scene.secrets().writes(), writes);
  const auto installed = scene.state().archive.get();
  ASSERT_TRUE(installed);
  EXPECT_EQ(frame_count(*installed), 0);
  EXPECT_FALSE(scene.state().archive_failure.get());
  const auto key = key_of(9);
  // Fill 9 is the key from the store, not the one the old archive was made with.
  EXPECT_TRUE(keyed_with(scene.database(), key));
  // The old archive opens from its copy with its own key, history intact.
  const auto old_key = key_of(7);
  // The old history stays reachable for whoever has its key, fill 7. The filler copied beside it
  // is no valid write-ahead log, and SQLite passes over such a log.
  auto kept = archive::open_archive(folders[0] / "vantrel.db", archive::ArchiveKey(old_key.data(), 32));
  ASSERT_TRUE(kept) << kept.error().display();
  EXPECT_EQ(frame_count(*kept), 1);
}

TEST_F(ArchiveRepair, ADeletedArchiveWhoseKeyIsStoredIsShownForRecoveryNotReplacedByAnEmptyOne) {
  Scene scene(home_.path() / "root", key_of(9), key_of(9));
  // fs::remove returns false for a file that is not there, so it does not matter whether the
  // closed archive left its side files.
  for (const fs::path& file : {scene.database(), scene.wal(), scene.shm()}) fs::remove(file);
  scene.boot();
  const ArchiveOpenFailure missing{DatabaseRecoveryMode::StandardRecovery, "archive key exists but database file is missing"};
  EXPECT_FALSE(scene.state().archive.get());
  EXPECT_EQ(scene.state().archive_failure.get(), missing);
  EXPECT_FALSE(fs::exists(scene.database()));
  CountedFollowUp counted;
  // A retry never creates a database when the key exists. It reports the same reason again and
  // leaves the recorded failure as it was.
  EXPECT_EQ(handle_retry_open_archive(scene.state(), counted.follow_up()).error(), missing.reason);
  EXPECT_EQ(scene.state().archive_failure.get(), missing);
  EXPECT_FALSE(fs::exists(scene.database()));

  // Only the user's RESET starts a fresh history, under the same key.
  auto repaired = quarantine_and_recreate_archive(scene.state(), "RESET");
  // The repair also works with nothing to set aside.
  ASSERT_TRUE(repaired) << repaired.error();
  const auto fresh = scene.state().archive.get();
  ASSERT_TRUE(fresh);
  EXPECT_EQ(frame_count(*fresh), 0);
  EXPECT_EQ(scene.secrets().value(kArchiveKeyService, kArchiveKeyAccount), key_of(9));
}

TEST_F(ArchiveRepair, AKeyOfAnotherLengthIsReplacedAndAStoreThatCannotAnswerRefusesBeforeAnyFileChanges) {
  Scene scene = unreadable("short", key_of(9, 16));
  // A key of 16 bytes cannot key an archive, so here the repair generates one and stores it in
  // place of the old.
  ASSERT_TRUE(quarantine_and_recreate_archive(scene.state(), "RESET"));
  const auto key = scene.stored_key();
  ASSERT_TRUE(key);
  ASSERT_EQ(key->size(), 32u);
  // Shows that the new key is not the old one stretched to 32 bytes of the same fill.
  EXPECT_NE(*key, key_of(9, 32));
  EXPECT_TRUE(keyed_with(scene.database(), *key));

  struct Case {
    Kind lookup;
    std::string reason;
    std::string answer;
  };
  const std::string prefix = "credential store unavailable (retry only; refusing destructive replacement): ";
  const std::vector<Case> cases = {
      {Kind::AccessDenied, "", prefix + "access denied"},
      {Kind::InteractionRequired, "", prefix + "keyring locked"},
      {Kind::Unavailable, "no session bus", prefix + "no session bus"},
  };
  int n = 0;
  for (const Case& c : cases) {
    Scene refused = unreadable("refused" + std::to_string(n++));
    const auto before = refused.archive_files();
    // Scripted only after the scene has booted. The recorded failure therefore still allows a
    // repair, and the refusal comes from the repair's own lookup, not from the RetryOnly check.
    refused.secrets().script_read(kArchiveKeyService, kArchiveKeyAccount, c.lookup, c.reason);
    auto answer = quarantine_and_recreate_archive(refused.state(), "RESET");
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), c.answer);
    EXPECT_TRUE(refused.quarantine_folders().empty());
    // The lookup comes before the copies and the removals. Were it later, a locked keyring could
    // leave the root without an archive and without a key for a new one.
    EXPECT_EQ(refused.archive_files(), before);
    EXPECT_EQ(refused.stored_key(), key_of(9)) << "never replaced";
  }
}

TEST_F(ArchiveRepair, AFailureAtEachStepLeavesWhatItsPhaseSays) {
  // The order being traced: make the folder, copy and verify, record Preparing, remove the old
  // files, record CommitDecided, settle the key, create the archive, record Completed. A failure
  // leaves the last phase that was written, so a failed removal shows Preparing and a failed
  // creation CommitDecided.
  struct Case {
    std::string name;
    // None when the failure comes from what arrange does to the files, the store or the copy hook,
    // and not from an injected step.
    std::optional<RepairStep> failing;
    std::function<void(Scene&, RepairHooks&)> arrange;
    std::string answer;
    std::optional<std::string> phase;  // none: no record
    bool old_archive_in_place;
    bool copies;  // a quarantine folder with every preserved file
  };
  const std::string injected = "injected failure";
  const auto nothing = [](Scene&, RepairHooks&) {};
  const std::vector<Case> cases = {
      {"quarantine folder", RepairStep::CreateQuarantine, nothing, "recovery I/O error: " + injected, std::nullopt, true, false},
      {"preservation", RepairStep::PreserveFiles, nothing, "recovery I/O error: " + injected, std::nullopt, true, false},
      {"a copy that reads back otherwise", std::nullopt,
       [](Scene&, RepairHooks& hooks) {
         // Alters the copy after it was written but before it is verified. The hash no longer
         // matches, and the repair stops while the original is still in place.
         hooks.after_file_copied = [](const fs::path& copy) {
           if (copy.filename() == "vantrel.db-wal") vantrel::testing::put_text(copy, "changed on the way");
         };
       },
       "recovery preservation verification failed: quarantine hash mismatch for vantrel.db-wal", std::nullopt, true,
       false},
      {"record Preparing", RepairStep::RecordPreparing, nothing, "recovery I/O error: " + injected, std::nullopt, true, true},
      {"removals", RepairStep::RemoveArchiveFiles, nothing, "recovery I/O error: " + injected, "Preparing", true, true},
      {"a removal the folder refuses", std::nullopt,
       [](Scene& scene, RepairHooks&) {
         // A directory with something in it cannot be unlinked like a file. The database has been
         // removed by the time this is reached, so the old archive is gone while the record still
         // says Preparing.
         fs::remove(scene.shm());
         fs::create_directories(scene.shm() / "inside");
       },
       "recovery I/O error: remove " + (home_.path() / "a removal the folder refuses" / "vantrel.db-shm").string() +
           ": Is a directory",
       "Preparing", false, true},
      {"record CommitDecided", RepairStep::RecordCommitDecided, nothing, "recovery I/O error: " + injected, "Preparing",
       false, true},
      {"new key", std::nullopt,
       [](Scene& scene, RepairHooks&) {
         // The key is exchanged after boot for one of 16 bytes, which forces the repair to write a
         // new one, and that write then fails. The old files are already removed by this point.
         scene.secrets().put(kArchiveKeyService, kArchiveKeyAccount, key_of(9, 16));
         scene.secrets().fail_writes(platform::SecretStoreError{platform::SecretStoreErrorKind::AccessDenied, {}});
       },
       "credential store error: access denied by OS credential store", "CommitDecided", false, true},
      {"fresh archive", RepairStep::CreateArchive, nothing, "archive error: " + injected, "CommitDecided", false, true},
      {"record Completed", RepairStep::RecordCompleted, nothing, "recovery I/O error: " + injected, "CommitDecided", false,
       true},
  };
  for (const Case& c : cases) {
    Scene scene = unreadable(c.name);
    RepairHooks hooks;
    c.arrange(scene, hooks);
    // Taken after arrange, so files a case swaps out are not expected among the copies. A
    // directory in place of the shared-memory file is not counted.
    const auto before = scene.archive_files();
    if (c.failing) {
      // Asked at each step and fails only at the chosen one, so the steps before it do their real
      // work on disk.
      hooks.fail_step = [&](RepairStep step) -> Result<void, std::string> {
        if (step == *c.failing) return fail(injected);
        return {};
      };
    }
    auto answer = quarantine_and_recreate_archive(scene.state(), "RESET", hooks);
    ASSERT_FALSE(answer) << c.name;
    EXPECT_EQ(answer.error(), c.answer) << c.name;
    EXPECT_EQ(scene.record_phase(), c.phase) << c.name;
    const auto now = scene.archive_files();
    if (c.old_archive_in_place) {
      EXPECT_EQ(now, before) << c.name;
    } else {
      // There may be no database, or already the fresh one when only the last record failed. What
      // must not be there is the old content.
      EXPECT_FALSE(now.contains("vantrel.db") && now.at("vantrel.db") == before.at("vantrel.db")) << c.name;
    }
    const auto folders = scene.quarantine_folders();
    if (c.copies) {
      ASSERT_EQ(folders.size(), 1u) << c.name;
      for (const auto& [name, bytes] : before) EXPECT_EQ(file_bytes(folders[0] / name), bytes) << c.name << ": " << name;
    }
    // Holds even when the fresh archive was created and only the Completed record failed: it is
    // not installed until the whole repair has succeeded.
    EXPECT_FALSE(scene.state().archive.get()) << c.name;
    EXPECT_TRUE(scene.state().archive_failure.get()) << c.name << ": a failed repair leaves recovery required";
  }
}

class ArchiveRetry : public ArchiveRepair {
 protected:
  // A live runtime on the tests' quiet machine, as the program's follow-up starts it.
  ArchiveFollowUp starting_runtime(Scene& scene, CountedFollowUp& counted) {
    // Keeps the counting callbacks for the tray and the event, and replaces only the runtime one,
    // which counts and then really starts a runtime.
    ArchiveFollowUp follow_up = counted.follow_up();
    follow_up.start_live_runtime = [this, &scene, &counted] {
      ++counted.runtimes;
      // An aliasing pointer with an empty owner: it refers to the scene's state without keeping it
      // alive. The scene therefore has to outlive the runtime, and the test must stop the runtime
      // before it ends.
      std::shared_ptr<DesktopAppState> state(std::shared_ptr<DesktopAppState>(), &scene.state());
      start_live_runtime(state, std::make_shared<testing::NoEvents>(), [this] {
        return testing::quiet_runtime_platform(backend_, home_.path() / "bin" / "vantrel-desktop");
      });
    };
    return follow_up;
  }
  // Shared with the runtime's platform, so the test can see from outside whether capture is
  // running.
  std::shared_ptr<testing::NotingCaptureBackend> backend_ = std::make_shared<testing::NotingCaptureBackend>();
};

TEST_F(ArchiveRetry, ALockedKeyringStaysRetryOnlyAndOnceUnlockedTheArchiveOpensTheRuntimeStartsAndOneEventGoes) {
  Scene scene(home_.path() / "root", key_of(9), key_of(9));
  // Scripted before boot, so the first opening already fails on the locked keyring although the
  // right key is stored.
  scene.secrets().script_read(kArchiveKeyService, kArchiveKeyAccount, Kind::InteractionRequired);
  scene.boot();
  const ArchiveOpenFailure locked{DatabaseRecoveryMode::RetryOnly, "OS keyring is locked and requires user unlock"};
  ASSERT_EQ(scene.state().archive_failure.get(), locked);
  scene.state().settings.write([](DesktopSettings& s) { s.onboarding_complete = true; });
  // The state exists already, so changing the settings is not relied on to reach the gate, which
  // is told separately that onboarding is complete.
  scene.state().recording_gate.set_onboarded(scene.state().clock.unix_seconds_whole(), true);

  CountedFollowUp counted;
  auto retried = handle_retry_open_archive(scene.state(), starting_runtime(scene, counted));
  ASSERT_FALSE(retried);
  EXPECT_EQ(retried.error(), "archive master key lookup failed closed (InteractionRequired)");
  // The returned error has the opening's wording, while the recorded failure keeps the diagnosis
  // meant for the user.
  EXPECT_EQ(scene.state().archive_failure.get(), locked);
  EXPECT_FALSE(scene.state().archive.get());
  EXPECT_EQ(quarantine_and_recreate_archive(scene.state(), "RESET").error(),
            "Archive key is temporarily locked; unlock your OS keychain and retry instead.");
  EXPECT_EQ(counted.runtimes + counted.trays + counted.events, 0);

  // From here the store answers with the key it had all along, so nothing else about the scene
  // changes between the two attempts.
  scene.secrets().unscript_read(kArchiveKeyService, kArchiveKeyAccount);
  retried = handle_retry_open_archive(scene.state(), starting_runtime(scene, counted));
  ASSERT_TRUE(retried) << retried.error();
  EXPECT_FALSE(retried->database_recovery_mode);
  EXPECT_FALSE(scene.state().archive_failure.get());
  const auto opened = scene.state().archive.get();
  ASSERT_TRUE(opened);
  EXPECT_EQ(frame_count(*opened), 1) << "the same history, not a new archive";
  EXPECT_TRUE(scene.state().runtime.get());
  EXPECT_TRUE(backend_->running.load());
  EXPECT_EQ((std::array{counted.runtimes, counted.trays, counted.events}), (std::array{1, 1, 1}));
  // Has to come before the scene goes out of scope, since the runtime refers to the state without
  // owning it.
  stop_live_runtime(scene.state());
}

TEST_F(ArchiveRetry, ARetryWithTheArchiveOpenLeavesThatStoreAsTheOnlyOne) {
  // However the keyring answers now, the open store stays the one store: a second beside it
  // would keep writing past the first's exclusive operations.
  struct Case {
    std::string name;
    std::optional<Kind> keyring;
  };
  for (const Case& c : {Case{"keyring answering", std::nullopt}, Case{"keyring denying", Kind::AccessDenied}}) {
    SCOPED_TRACE(c.name);
    // The flag turns into 0 or 1, so the two cases use the folders root-0 and root-1.
    Scene scene(home_.path() / ("root-" + std::to_string(c.keyring.has_value())), key_of(9), key_of(9));
    scene.boot();
    const auto open = scene.state().archive.get();
    ASSERT_TRUE(open);
    // Set only after the archive has opened. The retry still succeeds, so it does not let the
    // keyring's present answer close or replace an open store.
    if (c.keyring) scene.secrets().script_read(kArchiveKeyService, kArchiveKeyAccount, *c.keyring);
    CountedFollowUp counted;
    for (int click = 0; click < 2; ++click) {
      auto retried = handle_retry_open_archive(scene.state(), counted.follow_up());
      ASSERT_TRUE(retried) << retried.error();
      EXPECT_FALSE(retried->database_recovery_mode);
    }
    EXPECT_FALSE(scene.state().archive_failure.get());
    const auto still = scene.state().archive.get();
    ASSERT_TRUE(still);
    // Each get() hands out its own handle, so the handles cannot be compared. The coordinator
    // behind them is what shows that they belong to one store.
    EXPECT_EQ(&still->coordinator(), &open->coordinator()) << "the same store, not a second one";
    // The scene's own frame is row 1, so the new one becomes row 2 of the same history.
    EXPECT_EQ(testing::insert_test_frame(*still, "1700000100_000002.webp", 1700000100.0), 2);
    // Nothing was opened, so nothing may be started or announced a second time.
    EXPECT_EQ(counted.runtimes + counted.trays + counted.events, 0);
  }
}

TEST_F(ArchiveRetry, TwoRetriesAtOnceOpenTheArchiveOnce) {
  Scene scene(home_.path() / "root", key_of(9), key_of(9));
  // The state has to boot closed so that both threads have something to open. The scripted answer
  // is taken away again before they start.
  scene.secrets().script_read(kArchiveKeyService, kArchiveKeyAccount, Kind::InteractionRequired);
  scene.boot();
  ASSERT_FALSE(scene.state().archive.get());
  scene.secrets().unscript_read(kArchiveKeyService, kArchiveKeyAccount);

  // Atomic because the callback runs on whichever thread opens the archive.
  std::atomic<int> follow_ups{0};
  const ArchiveFollowUp follow_up{[&] { ++follow_ups; }, {}, {}};
  std::vector<std::thread> clicks;
  std::array<bool, 2> answered{};  // not vector<bool>: its elements share bytes
  for (std::size_t click = 0; click < answered.size(); ++click) {
    // The index is captured by value, because the loop variable moves on while the thread runs.
    // Each thread writes only its own element.
    clicks.emplace_back([&, click] { answered[click] = handle_retry_open_archive(scene.state(), follow_up).has_value(); });
  }
  for (std::thread& t : clicks) t.join();
  // The thread that comes second succeeds as well: it finds the archive open and answers without
  // opening another.
  EXPECT_EQ(answered, (std::array{true, true}));
  EXPECT_EQ(follow_ups.load(), 1) << "one store installed and one runtime started";
  ASSERT_TRUE(scene.state().archive.get());
  // The one frame from the scene is still there, so the archive was opened and not created anew.
  EXPECT_EQ(frame_count(*scene.state().archive.get()), 1);
}

}  // namespace
}  // namespace vantrel::shell
