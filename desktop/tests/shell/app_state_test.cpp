/*
 * Starts the desktop state over a temporary data root and checks what it holds afterwards: the
 * archive or the reason it is closed, the settings, the app lock, the log, the exclusions and the
 * semantic slot. Tests put files and secrets in place before they call the fixture's start(),
 * because the checks are about what a start makes of them. In-process starts share one scripted
 * secret store, so a later start in the same test finds the key an earlier one stored. Where a
 * separate process matters, run_probe() launches the bootstrap probe on the same root and compares
 * its printed line.
 */
#include "vantrel/shell/app_state.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "scripted_secret_store.hpp"
#include "semantic_package.hpp"
#include "shell_test_support.hpp"
#include "vantrel/common/process.hpp"
#include "vantrel/platform/startup_registration.hpp"
#include "vantrel/shell/app_lock_record.hpp"
#include "vantrel/testing/environment.hpp"
#include "vantrel/testing/eventually.hpp"
#include "vantrel/testing/files.hpp"
#include "vantrel/testing/temp_folder.hpp"

namespace vantrel::shell {
namespace {
namespace fs = std::filesystem;
using Blocker = recording::RecordingBlocker::Kind;

// What the program's own start (the bootstrap probe, in a process of its own on the root) came
// to, and its exit code.
struct ProbeRun {
  // Raw output including the final newline, so expectations are written as "open\n".
  std::string out;
  // Stays -1 when the child could not be spawned, which keeps that case apart from the exit code 1
  // of a refused start.
  int code = -1;
};

class AppState : public ::testing::Test {
 protected:
  // GoogleTest builds the fixture and its members before it calls SetUp, so home_ already exists
  // here.
  void SetUp() override { testing::use_home(home_.path()); }

  // The fixture does not create this folder: a test that puts a file into it first has to call
  // create_directories. The space in the name gets into every path built on it.
  fs::path root() const { return home_.path() / "Vantrel Data"; }
  // Each call makes another state over the same root and the same secrets_, as a later start of
  // the program would. A test that wants a store without the earlier keys assigns a new one to
  // secrets_ first.
  std::shared_ptr<DesktopAppState> start() { return DesktopAppState::create(root(), testing::services_with(secrets_)); }

  // Every line of every log file of the root, in file order.
  std::vector<std::string> log_lines() const {
    std::vector<std::string> lines;
    // The iterator throws if the logs folder is absent, and it visits files in an unspecified
    // order, so callers count matching lines and do not rely on their position.
    for (const auto& entry : fs::directory_iterator(root() / "logs")) {
      const std::string text = vantrel::testing::file_text(entry.path());
      for (std::size_t at = 0; at < text.size();) {
        // For "ab\ncd" the first pass finds the newline at 2, stores "ab" and moves to 3. The
        // second finds none, substr cuts the oversized length at the end of the text and stores
        // "cd", and the loop stops. A final newline adds no empty line.
        const std::size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end - at));
        at = end == std::string::npos ? text.size() : end + 1;
      }
    }
    return lines;
  }
  std::size_t lines_containing(std::string_view part) const {
    std::size_t n = 0;
    // The comparison adds 0 or 1, so a line that contains the part twice still counts once.
    for (const std::string& line : log_lines()) n += line.find(part) != std::string::npos;
    return n;
  }

  // The program's own start over the root, in a process of its own.
  ProbeRun run_probe() const {
    // The spawn request takes only a span over these strings, so the vector has to stay alive
    // until the spawn call returns.
    const std::vector<std::string> environment = {
        "VANTREL_DATA_ROOT=" + root().string(), "VANTREL_EPHEMERAL_SECRETS=1", "HOME=" + home_.path().string(),
        "XDG_CONFIG_HOME=" + (home_.path() / "config").string(), "XDG_DATA_HOME=" + (home_.path() / "data").string()};
    auto child = ChildProcess::spawn(
        SpawnRequest{VANTREL_SHELL_BOOTSTRAP_PROBE, {}, std::span<const std::string>(environment), ChildStream::Null});
    // ASSERT_TRUE would not compile in a function that returns a value, so the failure is recorded
    // here and the next line leaves with an empty run.
    EXPECT_TRUE(child);
    if (!child) return {};
    ProbeRun run;
    std::array<std::uint8_t, 1024> buffer{};
    // The output is drained to its end before the wait: a child that fills the pipe would block on
    // its write and never exit if the wait came first. Only the first *n bytes of the buffer
    // belong to each read.
    while (true) {
      auto n = read_some(child->output.get(), buffer);
      if (!n || *n == 0) break;
      run.out.append(reinterpret_cast<const char*>(buffer.data()), *n);
    }
    run.code = child->process.wait();
    return run;
  }

  vantrel::testing::TempFolder home_{"vantrel-state"};
  std::shared_ptr<testing::ScriptedSecretStore> secrets_ = std::make_shared<testing::ScriptedSecretStore>();
};

TEST_F(AppState, AnEmptyRootComesUpWithAnOpenArchiveDefaultsAndALog) {
  const auto state = start();
  // The streamed reason is evaluated only if the assertion fails, so the empty failure is not
  // dereferenced when the archive is open.
  ASSERT_TRUE(state->archive.get()) << state->archive_failure.get()->reason;
  EXPECT_FALSE(state->archive_failure.get());
  EXPECT_TRUE(secrets_->value(kArchiveKeyService, kArchiveKeyAccount));
  EXPECT_EQ(state->settings.get(), DesktopSettings{});
  EXPECT_FALSE(fs::exists(root() / "settings.json")) << "start-up writes no settings";
  EXPECT_FALSE(state->app_lock_engaged.get());
  EXPECT_FALSE(state->app_lock_configuration_error.get());
  ASSERT_NE(state->logger, nullptr);
  EXPECT_EQ(lines_containing("[Bootstrap] Vantrel Desktop session initialized"), 1u);
  EXPECT_EQ(state->data_root.get(), root());
  struct stat st{};
  ASSERT_EQ(stat(root().c_str(), &st), 0);
  // The mask drops the file-type bits. What remains must give the owner full access and nobody
  // else anything.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // The gate returns the blocker that holds recording back. A closed archive is reported as
  // DatabaseUnavailable even with onboarding incomplete, so this answer shows that the gate
  // already knows of the open archive.
  EXPECT_EQ(state->recording_gate.evaluate_recording_gate(state->clock.unix_seconds_whole())->kind,
            Blocker::OnboardingIncomplete)
      << "the archive counts as available";
}

TEST_F(AppState, ARejectedSettingsFileGivesDefaultsAndACopyThatOutlivesTheNextPersist) {
  fs::create_directories(root());
  // The file lacks recordingMode, and that alone rejects all of it: the values that are present,
  // such as the exclusion, must not be merged into the defaults.
  const std::string user_file =
      R"({"recordingQuality":"high","batterySaverPolicy":"off","onboardingComplete":true,)"
      R"("speechModel":"whisper-large-v3","timelineShortcutEnabled":true,"noteShortcutEnabled":true,)"
      R"("permanentExclusions":["exe:bank-client"]})";
  vantrel::testing::put_text(root() / "settings.json", user_file);

  const auto state = start();
  EXPECT_EQ(state->settings.get(), DesktopSettings{}) << "all eighteen defaults";
  EXPECT_TRUE(state->exclusions->list_exclusions().empty());
  // This writes settings.json again, over the bytes the user had. The copy made during the start
  // is what still holds them.
  ASSERT_TRUE(persist_settings(state->settings.get(), root()));

  std::vector<fs::path> copies;
  for (const auto& entry : fs::directory_iterator(root())) {
    if (entry.path().filename().string().starts_with("settings.rejected-")) copies.push_back(entry.path());
  }
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(vantrel::testing::file_text(copies[0]), user_file);
  EXPECT_EQ(lines_containing("[WARN] [Bootstrap] settings.json rejected (missing field `recordingMode`); its bytes "
                             "are kept in " +
                             copies[0].string()),
            1u)
      << "one warning, written although the threshold is the default";
}

// The setting reads on only when the entry starts what a later start runs: this program, or
// the application image it runs from (not the image's temporary mount).
TEST_F(AppState, LaunchAtLoginFollowsTheAutostartEntryOfThisProgram) {
  fs::create_directories(root());
  DesktopSettings claimed;
  claimed.launch_at_login = true;
  ASSERT_TRUE(persist_settings(claimed, root()));
  // The file claims true, but without an autostart entry the start reports false. The entry
  // decides, not the stored value.
  EXPECT_FALSE(start()->settings.get().launch_at_login) << "no entry";

  // The state is created inside the test's own process, so "this program" is the test executable.
  const fs::path program = *process_executable_path(::getpid());
  const fs::path image = home_.path() / "Vantrel.AppImage";
  vantrel::testing::put_script(image, "exit 0\n");
  struct Case {
    const char* name;
    // The path written into the autostart entry. from_image decides whether the process looks as
    // if it runs from an application image, and on is the setting expected after the start.
    fs::path entry_runs;
    bool from_image;
    bool on;
  };
  const Case cases[] = {
      {"this program", program, false, true},
      {"another copy", "/usr/bin/vantrel-desktop", false, false},
      {"the image", image, true, true},
      {"the image's mount", program, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Held as optionals so that the variables are set only in the image cases, and destroyed at
    // the end of each turn, after start() has run with them.
    std::optional<vantrel::testing::ScopedVariable> appimage;
    std::optional<vantrel::testing::ScopedVariable> appdir;
    if (c.from_image) {
      appimage.emplace("APPIMAGE", image.c_str());
      // The program's own folder plays the mount, so the program lies inside it. An entry that
      // names the program then counts as off, while one that names the image counts as on.
      appdir.emplace("APPDIR", program.parent_path().c_str());
    }
    ASSERT_TRUE(platform::set_startup_registration(true, c.entry_runs));
    EXPECT_EQ(start()->settings.get().launch_at_login, c.on);
  }
}

TEST_F(AppState, TheSettingsReachTheExclusionsAndTheLogThreshold) {
  fs::create_directories(root());
  DesktopSettings settings;
  // Entries are trimmed and lowercased and empty ones dropped, so these three come out as two: "
  // EXE:Bank-Client " becomes "exe:bank-client".
  settings.permanent_exclusions = {"  EXE:Bank-Client ", "exe:notes", ""};
  settings.log_level = "Debug";
  settings.onboarding_complete = true;
  ASSERT_TRUE(persist_settings(settings, root()));
  const auto state = start();
  EXPECT_EQ(state->exclusions->list_exclusions(), (std::vector<std::string>{"exe:bank-client", "exe:notes"}));
  EXPECT_EQ(state->logger->threshold(), 2);
  // An empty answer means nothing blocks recording. It needs the open archive as well as the
  // onboarding flag from the settings file.
  EXPECT_FALSE(state->recording_gate.evaluate_recording_gate(state->clock.unix_seconds_whole()));
}

TEST_F(AppState, TheAppLockStartsAsItsRecordSaysAndClosedWhenItCannotBeRead) {
  struct Case {
    const char* name;
    std::optional<std::string> record;
    // When set, reading the record yields this outcome. When empty, the store answers from what
    // was put into it, which is nothing in the first case.
    std::optional<platform::SecretLookup::Kind> scripted;
    bool engaged;
    bool error;
  };
  const Case cases[] = {
      {"no record", std::nullopt, std::nullopt, false, false},
      {"disabled", R"({"version":2,"method":"disabled","iterations":600000,"failed_attempt_count":0})", std::nullopt,
       false, false},
      {"biometric", R"({"version":2,"method":"biometric","iterations":600000,"failed_attempt_count":0})", std::nullopt,
       true, false},
      {"malformed", R"({"version":2,"method":"disabled"})", std::nullopt, true, true},
      {"store denies", std::nullopt, platform::SecretLookup::Kind::AccessDenied, true, true},
      {"store locked", std::nullopt, platform::SecretLookup::Kind::InteractionRequired, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The root and the store are replaced together. An archive left from the previous case would
    // meet a store without its key, stay closed and fail the last check of the loop.
    fs::remove_all(root());
    secrets_ = std::make_shared<testing::ScriptedSecretStore>();
    if (c.record) secrets_->put_text(kAppLockService, kAppLockAccount, *c.record);
    if (c.scripted) secrets_->script_read(kAppLockService, kAppLockAccount, *c.scripted);
    const auto state = start();
    EXPECT_EQ(state->app_lock_engaged.get(), c.engaged);
    // An engaged lock alone does not mean an error: the biometric record engages it without one. A
    // malformed record and a store that refuses give the same text.
    EXPECT_EQ(state->app_lock_configuration_error.get(),
              c.error ? std::optional<std::string>("App Lock configuration unavailable (locked fail-closed): "
                                                   "credential store unavailable or malformed configuration")
                      : std::nullopt);
    EXPECT_TRUE(state->archive.get()) << "the archive opens regardless";
  }
}

TEST_F(AppState, AClosedArchiveIsRecordedAndOpeningItLaterClearsTheFailure) {
  // Leaves an archive file and its key behind. The key is then deleted, so the next start meets a
  // database it has no key for.
  ASSERT_TRUE(start()->archive.get());
  ASSERT_TRUE(secrets_->delete_secret(kArchiveKeyService, kArchiveKeyAccount));
  secrets_->fail_writes(platform::SecretStoreError{platform::SecretStoreErrorKind::Io, "no"});

  const auto state = start();
  ASSERT_FALSE(state->archive.get());
  EXPECT_EQ(state->archive_failure.get()->mode, DatabaseRecoveryMode::StableAuthorityLoss);
  // One time value serves both gate checks, so the blocker changes because of the archive and not
  // because of the clock.
  const std::int64_t now = state->clock.unix_seconds_whole();
  EXPECT_EQ(state->recording_gate.evaluate_recording_gate(now)->kind, Blocker::DatabaseUnavailable);

  {
    // The block gives the mutex back before start_archive_services runs, since that call empties
    // this same cache.
    std::lock_guard lock(state->media_cache->frames_mutex);
    state->media_cache->frames.insert(1, "f.webp", CachedMedia{std::make_shared<const std::vector<std::uint8_t>>(), ""});
  }
  // An archive made under another key stands in for a successful retry.
  std::vector<std::uint8_t> key(32, 9);
  fs::remove(root() / "vantrel.db");
  auto store = archive::create_archive(root() / "vantrel.db", archive::ArchiveKey(key.data(), 32));
  ASSERT_TRUE(store);
  start_archive_services(*state, std::move(*store));
  EXPECT_TRUE(state->archive.get());
  EXPECT_FALSE(state->archive_failure.get());
  // The frame cached under id 1 belonged to the time before this archive. Were it kept, it could
  // be served for a different frame with the same id.
  EXPECT_EQ(state->media_cache->frames.size(), 0u);
  EXPECT_EQ(state->recording_gate.evaluate_recording_gate(now)->kind, Blocker::OnboardingIncomplete);
}

// The program's own start, in processes of their own: with the in-memory secret store the key
// dies with the first process, so the second finds the archive without its key.
TEST_F(AppState, TheEphemeralStoreKeepsTheKeyOnlyForItsProcess) {
  EXPECT_EQ(run_probe().out, "open\n");
  // The file is there, so the second run's failure is about the key and not about a missing
  // database.
  EXPECT_TRUE(fs::is_regular_file(root() / "vantrel.db"));
  EXPECT_EQ(run_probe().out, "closed: stableAuthorityLoss: archive database exists but encryption key is missing\n");
}

// Two programs on one data root would be two writers of its archive, whatever let the second
// past the hand-off to the first: the second stops at once, and the first's archive is untouched.
TEST_F(AppState, ASecondProgramOnTheSameDataRootRefusesToStart) {
  const auto state = start();
  // A further holder of the archive beside the state. It has to be reset as well before the root
  // becomes free.
  auto first = state->archive.get();
  ASSERT_TRUE(first);
  const ProbeRun second = run_probe();
  EXPECT_EQ(second.out, "error: archive in use by another program: " + root().string() + "\n");
  EXPECT_EQ(second.code, 1);
  // The insert returns 1, the first row, so the first program can still write after the second was
  // turned away.
  EXPECT_EQ(testing::insert_test_frame(*first, "1700000000_000001.webp", 1700000000.0), 1);

  // Once every holder of the first's archive has let it go (its search index hydrates on a
  // thread of its own), the root is free again for a start.
  first.reset();
  state->archive.set(std::nullopt);
  {
    // Changing the slot takes the exclusive lock, while the tests that only read it take a shared
    // one.
    const std::unique_lock slot(state->semantic.lock);
    state->semantic.services.reset();
  }
  // Each poll launches a new probe. Until the last holder is gone it reports the archive as in
  // use. After that it gets as far as the key, which its own in-memory store lacks, so "closed" is
  // the sign that the root was free.
  EXPECT_TRUE(vantrel::testing::eventually(
      [&] {
        return run_probe().out == "closed: stableAuthorityLoss: archive database exists but encryption key is missing\n";
      },
      std::chrono::seconds(60)));
}

// The semantic slot follows the archive: filled with a hydrating index and the embedder of the
// data root's package while an archive is open, replaced by every start of archive services.
TEST_F(AppState, TheSemanticSlotHoldsTheOpenArchivesServicesAndTheDataRootsModel) {
#ifdef VANTREL_RELEASE_PINS
  GTEST_SKIP() << "needs a test build (VANTREL_TEST_BUILD=ON), which lets a test pin the test tokenizer";
#endif
  // Stays in scope for the whole test and comes before start(), because the package is loaded
  // during the start.
  const semantic::testing::TestTokenizerPin pin;
  const vantrel::testing::TempFolder models{"vantrel-state-models"};
  ASSERT_TRUE(semantic::testing::make_test_models(models.path()));
  semantic::testing::write_semantic_package(root() / "models" / "semantic", models.path() / "token_table_256.onnx");

  const auto state = start();
  EXPECT_TRUE(state->semantic_model_loaded);
  std::shared_ptr<semantic::SemanticVectorIndex> first_index;
  {
    // The shared lock ends with this block, before start_archive_services replaces the services.
    // Only the index pointer is carried out of it.
    const std::shared_lock slot(state->semantic.lock);
    ASSERT_TRUE(state->semantic.services.has_value());
    EXPECT_NE(state->semantic.services->embedder, nullptr);
    EXPECT_EQ(state->semantic.services->capacity, 748425u);
    // Holding the old index keeps its address from being reused, so the later inequality really
    // proves that a new index was made.
    first_index = state->semantic.services->index;
  }
  EXPECT_TRUE(vantrel::testing::eventually([&] { return first_index->is_complete(); }, std::chrono::seconds(60)));

  // Without the package, the next start of archive services has no embedder; the flag stays.
  fs::remove_all(root() / "models");
  std::vector<std::uint8_t> key(32, 9);
  // Made outside the data root, because the archive opened by start() still holds that folder.
  auto store = archive::create_archive(home_.path() / "other.db", archive::ArchiveKey(key.data(), 32));
  ASSERT_TRUE(store);
  start_archive_services(*state, std::move(*store));
  EXPECT_TRUE(state->semantic_model_loaded);
  const std::shared_lock slot(state->semantic.lock);
  ASSERT_TRUE(state->semantic.services.has_value());
  EXPECT_EQ(state->semantic.services->embedder, nullptr);
  EXPECT_NE(state->semantic.services->index, first_index);
  EXPECT_EQ(archive::archive_database_path(state->semantic.services->archive), home_.path() / "other.db");
}

TEST_F(AppState, WithoutAnOpenArchiveTheSemanticSlotStaysEmpty) {
  fs::create_directories(root());
  vantrel::testing::put_text(root() / "vantrel.db", "not an archive");
  const auto state = start();
  ASSERT_FALSE(state->archive.get());
  const std::shared_lock slot(state->semantic.lock);
  // The slot has no value at all here, unlike an open archive without a model, where services
  // exist and only their embedder is null.
  EXPECT_FALSE(state->semantic.services.has_value());
}

}  // namespace
}  // namespace vantrel::shell
