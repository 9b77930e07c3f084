// The catalogue over the program's real state: a real SQLCipher archive keyed from the secret
// store, the real bodies that have landed, and the rows still waiting for theirs.

#include "vantrel/commands/bindings.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "recording_host.hpp"
#include "shell_test_support.hpp"
#include "ui_loop.hpp"
#include "vantrel/archive/labels.hpp"
#include "vantrel/archive/notes.hpp"
#include "vantrel/archive/timeline.hpp"
#include "vantrel/archive/writes.hpp"
#include "vantrel/platform/secrets.hpp"
#include "vantrel/records/events.hpp"
#include "vantrel/speech/voice_audio.hpp"
#include "vantrel/shell/app_lock.hpp"
#include "vantrel/shell/data_root.hpp"
#include "vantrel/shell/runtime_snapshot.hpp"
#include "vantrel/shell/host.hpp"
#include "vantrel/shell/shell_app.hpp"
#include "vantrel/shell/tray.hpp"
#include "vantrel/testing/files.hpp"
#include "vantrel/testing/temp_folder.hpp"

namespace vantrel::commands {
namespace {

namespace fs = std::filesystem;

using shell::testing::RecordingHost;

// An update server with nothing published.
class NothingPublished final : public platform::HttpTransport {
 public:
  // Answers each request with status 404 and an empty body. That is a completed exchange rather
  // than a transport error, so the caller has to judge the status itself.
  [[nodiscard]] Result<platform::HttpResponse, platform::HttpTransportError> send(
      const platform::HttpRequest& request) const override {
    ++requests;
    last_url = request.url;
    return platform::HttpResponse{404, {}};
  }
  // Mutable because send is const. The counter is atomic, while the plain string is read by the
  // tests only once the command has answered.
  mutable std::atomic<int> requests{0};
  mutable std::string last_url;
};

// Dialogs that answer from the UI loop with what the test chose (none: cancelled), noting
// what they showed and on which thread.
class ChoosingDialogs final : public platform::FileDialogs {
 public:
  explicit ChoosingDialogs(UiPoster post) : post_(std::move(post)) {}
  // Records the request at once but answers through the posted function, so the caller gets its
  // answer from a later turn of the UI loop and not from inside show. The choice is copied when
  // the dialog is shown, so a test has to set it before the call.
  void show(platform::FileDialogRequest request, platform::FileDialogAnswer answer) override {
    shown.push_back(request.title);
    shown_on = std::this_thread::get_id();
    post_([answer = std::move(answer), chosen = chosen] { answer(chosen); });
  }
  std::optional<fs::path> chosen;
  std::vector<std::string> shown;
  std::thread::id shown_on;

 private:
  UiPoster post_;
};

// Builds the program's state over a temporary folder and runs commands through the full catalogue.
// The calling thread plays the UI thread, since the loop only runs inside call().
class LandedBodies : public ::testing::Test {
 protected:
  // The home folder is redirected before the state is created, and the transport is put in before
  // the services are moved into the state. The catalogue comes last because it is built from the
  // state, the pool, the UI loop and the dialogs.
  void SetUp() override {
    shell::testing::use_home(home_.path());
    shell::ShellServices services = shell::testing::services_with(platform::make_ephemeral_secret_store());
    services.http_transport = transport_;
    state_ = shell::DesktopAppState::create(home_.path() / "root", std::move(services));
    // The tests dereference the archive without checking it, so the setup stops here if it did not
    // open.
    ASSERT_TRUE(state_->archive.get().has_value()) << "the archive did not open";
    app_ = std::make_shared<shell::ShellApp>(host_, state_);
    catalogue_ = build_command_catalogue(program_catalogue_services(state_, pool_, ui_.poster(), dialogs_));
  }
  // The pool is shut down while the state, the host and the dialogs that its tasks may use are all
  // still alive.
  void TearDown() override { pool_.shutdown(); }

  // Runs one command and turns the UI loop until its answer arrives, so commands that finish on
  // the pool or wait for a dialog work like synchronous ones. The arguments must be valid JSON, as
  // the parsed result is dereferenced unchecked.
  CommandAnswer call(const std::string& command, const std::string& args = "{}") {
    std::vector<CommandAnswer> answers;
    Invocation invocation{command, *json::parse_strict(args), AppHandle{app_.get()},
                          Responder(command, [&answers](CommandAnswer a) { answers.push_back(std::move(a)); })};
    EXPECT_TRUE(dispatch_invoke_command(catalogue_.table, invocation)) << command;
    // The loop must turn on this thread, or an answer posted to it would never be delivered. The
    // limit only bounds a command that hangs.
    EXPECT_TRUE(ui_.run_until([&] { return !answers.empty(); }, std::chrono::seconds(120))) << command;
    EXPECT_EQ(answers.size(), 1u) << command;
    return answers.empty() ? CommandAnswer{} : answers.front();
  }

  // Stores eight bytes that are no real image. The save dialog test later expects exactly these
  // bytes in the saved file. The archive must be open.
  void add_frame(const std::string& name, double start) {
    static const std::vector<std::uint8_t> data = {1, 2, 3, 4, 5, 6, 7, 8};
    archive::NewSnapshot frame;
    frame.filename = name;
    frame.data = data;
    frame.start_time = start;
    frame.bundle_id = "exe:editor";
    ASSERT_TRUE(archive::insert_snapshot(*state_->archive.get(), frame));
  }

  // The order of these members matters: the dialogs are built from the poster of the UI loop
  // declared before them, and the catalogue, declared last, is destroyed before everything it was
  // built from.
  vantrel::testing::TempFolder home_{"vantrel-commands"};
  std::shared_ptr<NothingPublished> transport_ = std::make_shared<NothingPublished>();
  std::shared_ptr<shell::DesktopAppState> state_;
  RecordingHost host_;
  std::shared_ptr<shell::ShellApp> app_;
  BlockingPool pool_{4};
  testing::UiLoop ui_;
  std::shared_ptr<ChoosingDialogs> dialogs_ = std::make_shared<ChoosingDialogs>(ui_.poster());
  CommandCatalogue catalogue_;
};

// Takes JSON text, so an expected string has to bring its own quotes, as in "\"path\"", while the
// text of an error is written without them.
CommandAnswer value(std::string json_text) { return {true, std::move(json_text)}; }
CommandAnswer error(std::string text) { return {false, std::move(text)}; }

TEST_F(LandedBodies, TheCommandsStillWithoutABody) {
  // A list is compared rather than a count, so a failure prints the names of the commands without
  // a body, in sorted order.
  std::vector<std::string> unbound = catalogue_.unbound;
  std::sort(unbound.begin(), unbound.end());
  EXPECT_EQ(unbound, std::vector<std::string>{}) << "every command has its body";
}

// What a command answers in one column of the guard table: a given answer, the answer it gives
// with the archive open and no lock (measured before the column), or any success.
struct Expect {
  // Usual may also stand for an error: verifying a backup at the made-up path b answers the same
  // way during a merge as it did before. Succeeds is for answers whose content is not compared.
  enum class Kind { Answer, Usual, Succeeds };
  Kind kind = Kind::Usual;
  // Read only for the kind Answer.
  CommandAnswer answer{};
};
Expect is(CommandAnswer answer) { return {Expect::Kind::Answer, std::move(answer)}; }
Expect usual() { return {Expect::Kind::Usual, {}}; }
Expect succeeds() { return {Expect::Kind::Succeeds, {}}; }

// One command with its arguments and its expectation in each column; a column without one
// does not run it.
struct GuardRow {
  // The command and its arguments joined together are the key of the usual answers, so one command
  // can have several rows, as restore_backup has with and without paths.
  std::string command;
  std::string args;
  std::optional<Expect> locked;
  std::optional<Expect> merging;
  std::optional<Expect> closed;
};

// Fills the archive with one of each thing the guarded commands touch: two frames, recognised
// text, a label and a note. A write that slips past a guard then has something to change.
class GuardTable : public LandedBodies {
 protected:
  // The first frame must be added first, because the recognised text is stored for frame 1. Its
  // word "invoice" is what the search row looks for.
  void SetUp() override {
    LandedBodies::SetUp();
    add_frame(kFirst, 1700000000.0);
    add_frame(kSecond, 1700000060.0);
    ASSERT_TRUE(archive::save_ocr_result(store(), 1, "quarterly invoice", {{"quarterly invoice", 0.1, 0.1, 0.3, 0.05}},
                                         1700000100.0));
    label_ = *archive::create_label(store(), "Work", "#ff0000", 1700000000.0);
    ASSERT_TRUE(archive::attach_label_to_segment(store(), kFirst, label_, 1700000000.0));
    archive::NewNote note;
    note.text = "call back";
    note.created_at = 1700000000.0;
    note.segment_filename = kFirst;
    note_ = *archive::create_note(store(), note);
  }

  // Valid only while the archive is open. The closed column therefore starts the archive services
  // again before the content is read.
  archive::ArchiveStore store() const { return *state_->archive.get(); }
  // Everything the writing commands could change, as the UI reads it.
  std::string archive_content() const {
    // Notes, labels with their counts and the timeline are joined into one text, so a single
    // comparison notices a change in any of them. The limits of 500 and 100 are far above what the
    // setup stores.
    return records::to_json_text(*archive::list_notes(store(), 500)) +
           records::to_json_text(*archive::list_labels_with_counts(store(), {})) +
           records::to_json_text(*archive::list_timeline_page(store(), 0, 100, {}));
  }

  // Runs the column: each row that has an expectation in it.
  void run_column(const char* column, const std::vector<GuardRow>& rows, std::optional<Expect> GuardRow::*expect,
                  const std::map<std::string, CommandAnswer>& usual_answers) {
    for (const GuardRow& row : rows) {
      const std::optional<Expect>& wanted = row.*expect;
      // A row without an expectation is not called at all, which keeps a command from running in a
      // state that its row says nothing about.
      if (!wanted) continue;
      const CommandAnswer answer = call(row.command, row.args);
      switch (wanted->kind) {
        case Expect::Kind::Answer: EXPECT_EQ(answer, wanted->answer) << column << ": " << row.command; break;
        case Expect::Kind::Usual:
          // The lookup throws if the answer was not measured beforehand, so a row marked usual has
          // to be in the table that the measuring pass went through.
          EXPECT_EQ(answer, usual_answers.at(row.command + row.args)) << column << ": " << row.command;
          break;
        case Expect::Kind::Succeeds: EXPECT_TRUE(answer.ok) << column << ": " << row.command << ": " << answer.body; break;
      }
    }
  }

  // The number before the underscore is the start time in Unix seconds, so these two frames lie 60
  // seconds apart.
  static constexpr const char* kFirst = "1700000000_000001.webp";
  static constexpr const char* kSecond = "1700000060_000002.webp";
  std::int64_t label_ = 0;
  std::int64_t note_ = 0;
};

// The order is fixed: measure the usual answers, then hold a merge, then lock, then unlock and
// close the archive. Each state has to be left before the next begins, or its refusal would hide
// the one being tested.
TEST_F(GuardTable, EachCommandAnswersItsRuleWhileLockedDuringABackupMergeAndWithoutAnArchive) {
  // A real backup, so that the restore's row reaches the archive.
  const CommandAnswer exported = call("export_backup", R"({"destinationDir":")" + (home_.path() / "exports").string() + "\"}");
  ASSERT_TRUE(exported.ok) << exported.body;
  const auto backup = json::parse_strict(exported.body);
  // The paths come from the export's own answer, so the restore gets past the checks of its files
  // and is stopped only by the state of each column.
  const std::string restore_args = R"({"backupPath":")" + backup->find("backupPath")->as_string() + R"(","keyPath":")" +
                                   backup->find("keyPath")->as_string() + "\"}";
  // The passcode is set up now because a locked program refuses to change it. Setting it does not
  // lock yet, so the usual answers can still be measured.
  ASSERT_EQ(call("enable_app_lock_passcode", R"({"passcode":"2468"})"), value("null"));

  // These are the three plain refusals. A row that expects another text, such as the search
  // without an archive, spells it out itself.
  const Expect locked = is(error("App Lock is active"));
  const Expect merging = is(error("exclusive archive operation active: BackupMerge"));
  const Expect closed = is(error("Archive is not open"));
  // The storage commands report the same refusal inside a text that says what they were doing, so
  // they need their own expectation.
  const Expect storage_merging =
      is(error("archive error during storage operation: exclusive archive operation active: BackupMerge"));
  const std::string first = kFirst;
  const std::string second = kSecond;
  const std::string label = std::to_string(label_);
  const std::string note = std::to_string(note_);
  // The three expectations are for locked, merging and closed, in that order, and empty braces
  // leave a column out. Where an argument is malformed the locked column expects the argument
  // error, which shows that arguments are read before the lock is asked.
  const std::vector<GuardRow> rows = {
      // Labels, notes and moments: reads answer during a merge, writes are refused.
      {"list_notes", "{}", locked, usual(), closed},
      {"save_text_note", R"({"filename":")" + first + R"(","text":"more"})", locked, merging, closed},
      {"update_note_text", R"({"noteId":)" + note + R"(,"text":"changed"})", locked, merging, closed},
      {"delete_note", R"({"noteId":)" + note + "}", locked, merging, closed},
      {"list_labels", R"({"filter":null})", locked, usual(), closed},
      {"create_label", R"({"name":"Home","color":"#0000ff"})", locked, merging, closed},
      {"update_label", R"({"labelId":)" + label + R"(,"name":"Play","color":"#00ff00"})", locked, merging, closed},
      {"delete_label", R"({"labelId":)" + label + "}", locked, merging, closed},
      {"assign_label", R"({"filename":")" + second + R"(","labelId":)" + label + "}", locked, merging, closed},
      {"unassign_label", R"({"filename":")" + first + R"(","labelId":)" + label + "}", locked, merging, closed},
      {"delete_snapshot", R"({"filename":")" + first + "\"}", locked, merging, closed},
      {"get_snapshot_deletion_impact", R"({"filename":")" + first + "\"}", locked, usual(), closed},
      // The timeline, search and a frame's text.
      {"list_captured_apps", R"({"filter":null})", locked, usual(), closed},
      {"list_timeline_window", R"({"offset":0,"limit":10,"filter":null,"tail":true})", locked, usual(), closed},
      {"get_temporal_context", R"({"anchorTimestamp":1700000100,"filter":null})", locked, usual(), closed},
      {"preview_backup_count", "{}", locked, usual(), closed},
      {"find_frame_by_filename", R"({"filename":")" + first + R"(","filter":null})", locked, usual(), closed},
      {"find_frame_for_timestamp", R"({"targetUnix":1700000000,"filter":null})", locked, usual(), closed},
      {"search_timeline", R"({"query":"invoice","mode":"exact","limit":10,"filter":null})", locked, usual(),
       is(error("Search service unavailable"))},
      {"get_frame_ocr_text", R"({"filename":")" + first + "\"}", locked, usual(), closed},
      // Backups: refused by the layer while locked; the restore is itself a merge.
      {"export_backup", "{}", locked, succeeds(), closed},
      {"verify_backup_archive", R"({"backupPath":"b","keyPath":"k"})", locked, usual(), usual()},
      {"restore_backup", "{}", locked, usual(), usual()},
      {"restore_backup", restore_args, locked,
       is(error("SQLite error: exclusive operation already active: BackupMerge")), closed},
      {"run_idle_maintenance", "{}", locked, storage_merging, closed},
      {"download_speech_model", R"({"modelId":"parakeet-ultra"})", locked, usual(), usual()},
      {"prefetch_thumbnails", R"({"filenames":["a.webp"]})", is(value("0")), usual(), usual()},
      // Frames and voice notes: a frame is read, a note stored or played, only past the guard.
      {"copy_frame_image", R"({"filename":")" + first + "\"}", locked, usual(), closed},
      {"save_frame_image_as", R"({"filename":")" + first + "\"}", locked, usual(), closed},
      {"stop_voice_recording", R"({"filename":")" + first + "\"}", locked, usual(), closed},
      {"read_voice_note_wav_data_uri", R"({"noteId":)" + note + "}", locked, usual(), closed},
      // Refused while locked, before any folder, microphone or model is touched.
      {"open_data_folder", "{}", locked, {}, {}},
      {"remove_speech_model", R"({"modelId":"parakeet-ultra"})", locked, {}, {}},
      {"start_voice_recording", "{}", locked, {}, {}},
      // A malformed argument is answered first.
      {"export_backup", R"({"rangeStart":"1"})",
       is(error("invalid args `rangeStart` for command `export_backup`: expected a number, found a string")), usual(),
       usual()},
      {"verify_app_lock_passcode", R"({"passcode":2468})",
       is(error("invalid args `passcode` for command `verify_app_lock_passcode`: expected a string, found an integer")),
       usual(), usual()},
      {"delete_snapshot", R"({"filename":7})",
       is(error("invalid args `filename` for command `delete_snapshot`: expected a string, found an integer")), usual(),
       usual()},
      // Not guarded: they answer as usual.
      {"get_settings_state", "{}", usual(), usual(), usual()},
      {"get_timed_pause_state", "{}", usual(), usual(), usual()},
      {"list_speech_models_status", "{}", usual(), usual(), usual()},
      {"get_cached_update_check", "{}", usual(), usual(), usual()},
      {"cancel_voice_recording", "{}", usual(), usual(), usual()},
      {"pick_folder", "{}", is(value("null")), {}, {}},
      {"pick_backup_file", "{}", is(value("null")), {}, {}},
      {"pick_key_file", "{}", is(value("null")), {}, {}},
      {"open_external_link", R"({"url":"http://elsewhere.example/"})", is(error("Blocked disallowed external URL")),
       {}, {}},
      // Storage, retention, insights and logs.
      {"read_recent_logs", R"({"maxLines":50})", is(value("[]")), succeeds(), succeeds()},
      {"open_current_log", "{}", locked, {}, {}},
      {"open_logs_folder", "{}", locked, {}, {}},
      {"clear_all_logs", "{}", locked, {}, {}},
      {"get_activity_insights", R"({"period":"today"})", locked, usual(), closed},
      {"get_storage_counters", "{}", locked, succeeds(), closed},
      {"preview_retention_cleanup", R"({"retentionDays":30})", locked, usual(), closed},
      {"apply_retention_cleanup", R"({"retentionDays":30})", locked, storage_merging, closed},
      {"quick_clean_history", R"({"scope":"all"})", locked, storage_merging, closed},
      {"move_archive_location", R"({"destinationDir":")" + (home_.path() / "elsewhere").string() + "\"}", locked,
       merging, closed},
      // The repair: the lock first; an archive that opened (closed or not) needs no recovery.
      {"repair_and_reset_archive", R"({"confirmation":"RESET"})", locked, usual(),
       is(error("Archive recovery is not currently required."))},
      // The app lock's own commands answer what their bodies answer about the lock.
      {"enable_app_lock_biometric", "{}", is(error("Unlock Vantrel before changing App Lock settings.")), {}, {}},
      {"enable_app_lock_passcode", R"({"passcode":"1111"})",
       is(error("Unlock Vantrel before changing App Lock settings.")), {}, {}},
      {"unlock_with_biometrics", "{}",
       is(value(R"({"unlocked":false,"error":"Enter your 4-digit passcode to unlock Vantrel."})")), {}, {}},
  };

  // The usual answers: the rows that answer as usual somewhere, run with the archive open and
  // no lock. None of them may change anything (a writing row never expects the usual answer).
  std::map<std::string, CommandAnswer> usual_answers;
  for (const GuardRow& row : rows) {
    for (const auto* column : {&row.locked, &row.merging, &row.closed}) {
      // Each pair of command and arguments is measured once, even if two columns expect its usual
      // answer. Rows that expect only fixed answers or any success are not run here.
      if (*column && (*column)->kind == Expect::Kind::Usual && !usual_answers.contains(row.command + row.args)) {
        usual_answers[row.command + row.args] = call(row.command, row.args);
      }
    }
  }
  // Taken after the measuring pass and used as the baseline for all three columns.
  const std::string content = archive_content();

  {
    // The merge is held in its own block for the whole column and goes out of scope before the
    // lock is engaged.
    auto merge = store().coordinator().begin_exclusive_operation(archive::ExclusiveOperationKind::BackupMerge,
                                                                 std::chrono::seconds(10));
    // Without the exclusive operation the writing rows would really run and change the archive, so
    // the test stops here.
    ASSERT_TRUE(merge) << merge.error().display();
    run_column("merging", rows, &GuardRow::merging, usual_answers);
  }
  EXPECT_EQ(archive_content(), content) << "a refused write changed the archive";

  ASSERT_TRUE(shell::engage_app_lock(*state_));
  // The measuring pass and the merging column have both shown the save dialog already. Their
  // titles are dropped so that the list covers only the locked column.
  dialogs_->shown.clear();
  run_column("locked", rows, &GuardRow::locked, usual_answers);
  // Neither the refused passcode change nor the biometric attempt may have lifted the lock.
  EXPECT_TRUE(state_->app_lock_engaged.get());
  EXPECT_EQ(archive_content(), content);
  // The titles follow the order of the rows. The title of the save dialog is missing because that
  // command was refused before it asked for a path.
  EXPECT_EQ(dialogs_->shown,
            (std::vector<std::string>{"Choose Folder", "Select Vantrel Backup", "Select Vantrel Backup Key"}))
      << "while locked only the pickers showed a dialog";

  // The recording state, settings, pause and exclusion rows; the snapshot is the locked one.
  ASSERT_TRUE(state_->exclusions->list_exclusions().empty());
  // Built after the lock is engaged, because the locked state is part of it. A locked pause toggle
  // has to answer exactly this text, which shows that it changed nothing.
  const std::string snapshot = records::to_json_text(shell::build_runtime_contract_snapshot(*state_));
  // These rows stand apart because they need the snapshot of the locked state. They fill only the
  // locked column and never expect the usual answer.
  const std::vector<GuardRow> recording_rows = {
      {"get_runtime_contract_snapshot", "{}", is(value(snapshot)), {}, {}},
      {"toggle_recording_pause", "{}", is(value(snapshot)), {}, {}},
      {"update_recording_settings", R"({"patch":{"guidedTourCompleted":true}})", locked, {}, {}},
      {"update_recording_settings", R"({"patch":[]})",
       is(error("invalid args `patch` for command `update_recording_settings`: expected a JSON object")), {}, {}},
      {"start_timed_pause", R"({"minutes":15})", locked, {}, {}},
      {"start_timed_pause", R"({"minutes":"15"})",
       is(error("invalid args `minutes` for command `start_timed_pause`: expected an unsigned 32-bit integer, found a "
                "string")),
       {}, {}},
      {"extend_timed_pause", R"({"extraMinutes":5})", locked, {}, {}},
      {"cancel_timed_pause", "{}", locked, {}, {}},
      {"list_app_exclusions", "{}", is(value("[]")), {}, {}},
      {"add_app_exclusion", R"({"canonicalId":"exe:bank"})", locked, {}, {}},
      {"remove_app_exclusion", R"({"canonicalId":"exe:bank"})", locked, {}, {}},
      {"set_timed_app_exclusion", R"({"canonicalId":"exe:bank","displayName":"Bank","durationMinutes":5})", locked,
       {}, {}},
      {"extend_timed_app_exclusion", R"({"canonicalId":"exe:bank","extraMinutes":5})", locked, {}, {}},
      {"clear_all_app_exclusions", "{}", locked, {}, {}},
      {"list_excludable_apps", "{}", is(value("[]")), {}, {}},
      {"lock_app_now", "{}", is(value(snapshot)), {}, {}},
      {"finish_smoke_e2e", R"({"report":{"ok":true}})",
       is(error("finish_smoke_e2e is only permitted in smoke E2E mode")), {}, {}},
  };
  run_column("locked", recording_rows, &GuardRow::locked, usual_answers);
  // The refused patch asked for true here, so false shows that it was not applied before the
  // refusal.
  EXPECT_FALSE(state_->settings.get().guided_tour_completed);
  EXPECT_FALSE(state_->timed_pause->current());
  EXPECT_TRUE(state_->exclusions->list_exclusions().empty());
  // The events are not cleared anywhere in this test, so this covers the earlier columns and the
  // measuring pass too.
  EXPECT_TRUE(host_.events().empty()) << "no change, no event";

  // A wrong passcode is a successful answer that says unlocked is false, not an error of the
  // command.
  const CommandAnswer wrong = call("verify_app_lock_passcode", R"({"passcode":"1357"})");
  ASSERT_TRUE(wrong.ok) << wrong.body;
  EXPECT_NE(wrong.body.find(R"("unlocked":false)"), std::string::npos) << wrong.body;
  // The first 16 characters are exactly {"unlocked":true, and whatever follows is not compared.
  // The lock has to be lifted here, since it would otherwise answer before the closed archive
  // does.
  EXPECT_EQ(call("verify_app_lock_passcode", R"({"passcode":"2468"})").body.substr(0, 16), R"({"unlocked":true)");
  EXPECT_FALSE(state_->app_lock_engaged.get());

  // The returned archive is kept so that the services can be started on it again. Until then
  // store() and archive_content() must not be called.
  const auto open = shell::testing::close_archive(*state_);
  run_column("closed", rows, &GuardRow::closed, usual_answers);
  shell::start_archive_services(*state_, *open);
  EXPECT_EQ(archive_content(), content);
}

TEST_F(LandedBodies, LockNowLocksOnlyWithAppLockOnAndAnswersTheLockedSnapshot) {
  // With no app lock set up the command fails and leaves the state unlocked, so nobody is locked
  // out without a way to unlock.
  EXPECT_EQ(call("lock_app_now"), error("Enable App Lock before locking Vantrel"));
  EXPECT_FALSE(state_->app_lock_engaged.get());

  ASSERT_EQ(call("enable_app_lock_passcode", R"({"passcode":"2468"})"), value("null"));
  const CommandAnswer locked = call("lock_app_now");
  ASSERT_TRUE(locked.ok) << locked.body;
  EXPECT_NE(locked.body.find(R"("appLockLocked":true)"), std::string::npos) << locked.body;
  EXPECT_TRUE(state_->app_lock_engaged.get());
  // A guarded read shows that the lock really acts and is not merely reported in the snapshot.
  EXPECT_EQ(call("list_labels", R"({"filter":null})"), error("App Lock is active"));

  EXPECT_EQ(call("verify_app_lock_passcode", R"({"passcode":"2468"})").body.substr(0, 16), R"({"unlocked":true)");
  // The same call works again after the unlock. The list is empty because this fixture creates no
  // labels.
  EXPECT_EQ(call("list_labels", R"({"filter":null})"), value("[]"));
}

// Covers what the commands fill in when an argument is left out, and that only a deletion that
// really happened reaches the host.
TEST_F(LandedBodies, TimelineAndMomentCommandsTakeTheLayersDefaultsAndTheHost) {
  add_frame("1700000000_000001.webp", 1700000000.0);
  add_frame("1700000060_000002.webp", 1700000060.0);
  add_frame("1700000120_000003.webp", 1700000120.0);

  const CommandAnswer tail = call("list_timeline_window", R"({"offset":0,"limit":2,"filter":null,"tail":true})");
  ASSERT_TRUE(tail.ok) << tail.body;
  // Of three frames the last two are wanted, so the window starts at index 3 - 2 = 1.
  EXPECT_NE(tail.body.find(R"("windowStart":1)"), std::string::npos) << tail.body;
  EXPECT_EQ(call("list_timeline_window", R"({"offset":2,"limit":2,"filter":null,"tail":true})"), tail)
      << "the tail ignores the offset";
  EXPECT_NE(call("list_timeline_window", R"({"offset":0,"limit":2,"filter":null,"tail":false})"), tail);

  const CommandAnswer context = call("get_temporal_context", R"({"anchorTimestamp":1700000130,"filter":null})");
  ASSERT_TRUE(context.ok) << context.body;
  // Leaving the window out must equal 1800 seconds.
  EXPECT_EQ(call("get_temporal_context", R"({"anchorTimestamp":1700000130,"windowSeconds":1800,"filter":null})"), context);
  // With 60 seconds only the frame 10 seconds before the anchor is in reach. The other two lie 70
  // and 130 seconds before it, so the answer has to differ.
  EXPECT_NE(call("get_temporal_context", R"({"anchorTimestamp":1700000130,"windowSeconds":60,"filter":null})"), context);

  // An unknown frame is no error: the answer is false, and the web cache is left alone because
  // nothing was removed.
  EXPECT_EQ(call("delete_snapshot", R"({"filename":"1700000000_missing.webp"})"), value("false"));
  EXPECT_EQ(host_.cleared_web_caches.load(), 0);
  EXPECT_EQ(call("delete_snapshot", R"({"filename":"1700000060_000002.webp"})"), value("true"));
  EXPECT_EQ(host_.cleared_web_caches.load(), 1) << "the page's images of the moment go with it";
  // Three frames were added and one was deleted.
  EXPECT_EQ(call("preview_backup_count"), value("2"));
}

TEST_F(LandedBodies, APauseAnExclusionAndOnboardingGoThroughTheCommands) {
  ASSERT_EQ(call("set_onboarding_complete", R"({"complete":true})").ok, true);
  const CommandAnswer paused = call("start_timed_pause", R"({"minutes":15})");
  ASSERT_TRUE(paused.ok) << paused.body;
  EXPECT_NE(paused.body.find(R"("active":true)"), std::string::npos) << paused.body;
  // The pause is also written to the data root and not only held in memory.
  EXPECT_TRUE(fs::is_regular_file(state_->data_root.get() / "timed_pause.json"));
  const CommandAnswer snapshot = call("get_runtime_contract_snapshot");
  EXPECT_NE(snapshot.body.find(R"("recordingState":"paused")"), std::string::npos) << snapshot.body;

  // The identifier is trimmed and put in lower case, so " EXE:Bank " is stored as exe:bank.
  // Without a display name it serves as the name too, and a permanent exclusion has no expiry.
  EXPECT_EQ(call("add_app_exclusion", R"({"canonicalId":" EXE:Bank "})"),
            value(R"([{"canonicalId":"exe:bank","displayName":"exe:bank","permanent":true,"expiresAtUnix":null}])"));
  EXPECT_EQ(call("clear_all_app_exclusions"), value("[]"));
  EXPECT_EQ(call("list_app_exclusions"), value("[]"));
  // Exactly two events are expected for the whole sequence, so a missing notification fails as
  // much as a needless one.
  EXPECT_EQ(host_.events(), (std::vector<std::string>(2, "vantrel://runtime-state-changed {}")));
}

// The tray's status line and its pause item as the tray shows them now.
std::pair<std::string, std::string> tray_shows(RecordingHost& host) {
  // The last menu is the one shown now. A host without a menu, or a menu with fewer than four
  // items, gives two empty texts instead of an access past the end.
  const std::vector<shell::TrayMenu> menus = host.tray_menus();
  if (menus.empty() || menus.back().items.size() < 4) return {};
  return {menus.back().items[0].label, menus.back().items[3].label};
}

TEST_F(LandedBodies, APauseOrResumeFromThePageShowsInTheTrayAtOnce) {
  ASSERT_TRUE(call("set_onboarding_complete", R"({"complete":true})").ok);
  shell::create_tray(*app_);
  // The texts while recording, kept as the state that both ways of resuming have to restore.
  const auto before = tray_shows(host_);

  ASSERT_TRUE(call("start_timed_pause", R"({"minutes":15})").ok);
  // Only the beginning is compared, since the time that follows depends on when the test runs.
  EXPECT_EQ(tray_shows(host_).first.rfind("\u25CB Paused until ", 0), 0u) << tray_shows(host_).first;
  EXPECT_EQ(tray_shows(host_).second, "Resume Recording");

  ASSERT_TRUE(call("cancel_timed_pause").ok);
  EXPECT_EQ(tray_shows(host_), before) << "resumed in the page, the tray must not keep the pause";

  // The toggle pauses without an end, so the status line has no "until" part and can be compared
  // in full.
  const CommandAnswer toggled = call("toggle_recording_pause");
  ASSERT_NE(toggled.body.find(R"("recordingState":"paused")"), std::string::npos) << toggled.body;
  EXPECT_EQ(tray_shows(host_), (std::pair<std::string, std::string>{"\u25CB Paused", "Resume Recording"}));
  call("toggle_recording_pause");
  EXPECT_EQ(tray_shows(host_), before) << "the tray's item must say what it will do";
}

// The note has audio but no text and belongs to the only frame. Once the clean removes that frame
// the note has no moment left, and its audio file has to go too.
TEST_F(LandedBodies, AQuickCleanTakesTheAudioOfTheNotesItLeftWithoutAMoment) {
  add_frame("1700000000_000001.webp", 1700000000.0);
  const fs::path audio = state_->data_root.get() / shell::kVoiceAudioFolderName;
  const std::vector<std::uint8_t> pcm(3200, 0x11);
  // An arbitrary key is enough, because the test only asks whether the file exists and does not
  // read the audio back.
  const std::vector<std::uint8_t> master_key(32, 0x5a);
  ASSERT_TRUE(speech::write_voice_pcm(audio, "clean.vtaudio", pcm, master_key, 1));
  archive::NewNote note;
  note.audio_filename = "clean.vtaudio";
  note.created_at = 1700000000.0;
  note.segment_filename = "1700000000_000001.webp";
  ASSERT_TRUE(archive::create_note(*state_->archive.get(), note));

  const CommandAnswer cleaned = call("quick_clean_history", R"({"scope":"all"})");
  ASSERT_TRUE(cleaned.ok) << cleaned.body;
  // The answer is a JSON string, so the expected beginning includes its opening quote.
  EXPECT_TRUE(cleaned.body.starts_with("\"Deleted 1 moment(s)")) << cleaned.body;
  EXPECT_FALSE(fs::exists(audio / "clean.vtaudio"));
  EXPECT_EQ(host_.cleared_web_caches.load(), 1);
}

// Takes one backup through export, verification and restore, using the paths that the export
// answered.
TEST_F(LandedBodies, ABackupGoesOutIsCheckedAndComesBackThroughTheCommands) {
  add_frame("1700000000_000001.webp", 1700000000.0);
  add_frame("1700000060_000002.webp", 1700000060.0);
  const fs::path destination = home_.path() / "exports";
  const CommandAnswer exported =
      call("export_backup", R"({"destinationDir":")" + destination.string() + R"(","rangeStart":1700000000})");
  ASSERT_TRUE(exported.ok) << exported.body;
  const auto result = json::parse_strict(exported.body);
  ASSERT_TRUE(result);
  const std::string backup = result->find("backupPath")->as_string();
  const std::string key = result->find("keyPath")->as_string();
  // The range starts exactly at the time of the first frame and both frames are exported, so the
  // lower bound is inclusive.
  EXPECT_EQ(result->find("message")->as_string(), "Exported 2 moment(s) to " + backup);
  EXPECT_EQ(fs::path(backup).parent_path(), destination);

  const CommandAnswer verified = call("verify_backup_archive", R"({"backupPath":")" + backup + R"(","keyPath":")" + key + "\"}");
  ASSERT_TRUE(verified.ok) << verified.body;
  EXPECT_TRUE(verified.body.starts_with("\"Verified backup (schema v")) << verified.body;
  // A key alone is not enough: the missing backup is reported with a text made for the user, not
  // as an argument error.
  EXPECT_EQ(call("restore_backup", R"({"keyPath":")" + key + "\"}"), error("Select a .vantrelbackup file to restore"));

  const int cleared_before = host_.cleared_web_caches.load();
  // The archive still holds both frames, so this restores over moments that are already there.
  const CommandAnswer restored = call("restore_backup", R"({"backupPath":")" + backup + R"(","keyPath":")" + key + "\"}");
  ASSERT_TRUE(restored.ok) << restored.body;
  EXPECT_TRUE(restored.body.starts_with("\"Restored ")) << restored.body;
  // Compared with the count before the call, so only the clearing done by the restore is measured.
  EXPECT_EQ(host_.cleared_web_caches.load(), cleared_before + 1);

  // Only the failure is checked and not its text.
  EXPECT_FALSE(call("verify_backup_archive", R"({"backupPath":")" + backup + R"(","keyPath":"/missing.vantrelkey"})").ok);
}

TEST_F(LandedBodies, ASaveDialogIsShownOnTheUiThreadWhileTheTaskWaitsForIt) {
  add_frame("1700000000_000001.webp", 1700000000.0);
  // The upper case extension has to survive: the answer and the written file both use the path
  // exactly as it was chosen.
  const fs::path chosen = home_.path() / "Saved.WEBP";
  dialogs_->chosen = chosen;
  EXPECT_EQ(call("save_frame_image_as", R"({"filename":"1700000000_000001.webp"})"), value("\"" + chosen.string() + "\""));
  EXPECT_EQ(dialogs_->shown, std::vector<std::string>{"Save Image As"});
  // call() turns the UI loop on the thread of the test, so that is the UI thread here. A dialog
  // opened straight from a pool task would record another one.
  EXPECT_EQ(dialogs_->shown_on, std::this_thread::get_id());
  // These are the bytes that add_frame stored, so the image went through the archive and came out
  // unchanged.
  EXPECT_EQ(vantrel::testing::file_bytes(chosen), (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));

  const fs::path picked = home_.path() / "backups" / "a.vantrelbackup";
  // The file does not exist, and the picker still answers its path, so checking the file is left
  // to the command that uses it.
  dialogs_->chosen = picked;
  EXPECT_EQ(call("pick_backup_file"), value("\"" + picked.string() + "\""));
}

TEST_F(LandedBodies, AnUpdateCheckIsCachedAndAnnouncedOnce) {
  // The server answers 404, and the check still succeeds and reports the current version.
  const CommandAnswer checked = call("check_for_updates");
  ASSERT_TRUE(checked.ok) << checked.body;
  EXPECT_EQ(transport_->requests.load(), 1);
  EXPECT_TRUE(transport_->last_url.ends_with("/desktop-manifest.json")) << transport_->last_url;
  EXPECT_NE(checked.body.find(R"("currentVersion":"2.3.2")"), std::string::npos) << checked.body;
  // The cached answer has to equal the fresh one in every character, so the page can treat both
  // alike.
  EXPECT_EQ(call("get_cached_update_check"), checked);
  EXPECT_TRUE(state_->update_checked_at_unix.get().has_value());
  // The event is sent even though no page took it; the answer does not depend on it.
  EXPECT_EQ(host_.events(), std::vector<std::string>{"vantrel://runtime-state-changed {}"});
}

TEST_F(LandedBodies, AnInstallWithNothingPublishedFailsAndTheProgramRunsOn) {
  // The 404 means there is no newer version to install, which the command reports as an error.
  const CommandAnswer installed = call("install_verified_update");
  EXPECT_EQ(installed, error("Vantrel v2.3.2 is already up to date.")) << installed.body;
  EXPECT_EQ(transport_->requests.load(), 1);
  // An install that did not happen must not end the program.
  EXPECT_TRUE(host_.exits().empty());
}

TEST_F(LandedBodies, QuitDiscardsAVoiceRecordingAndEndsTheProgramWithZero) {
  // The recording is started on the recorder itself, so that quitting meets one in progress.
  ASSERT_TRUE(state_->voice_recorder->start_voice_capture());
  EXPECT_EQ(call("quit_app"), value("null"));
  EXPECT_FALSE(state_->voice_recorder->is_recording());
  EXPECT_FALSE(state_->runtime.get());
  // Comparing the whole list shows that the exit was requested once and with code zero.
  EXPECT_EQ(host_.exits(), std::vector<int>{0});
}

}  // namespace
}  // namespace vantrel::commands
