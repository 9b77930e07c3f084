// The rules every command shares, over the real catalogue with fake bodies: the declared
// names and kinds, the layer's own refusals and answers, the defaults, the work of the
// blocking tasks, and answers that reach the UI thread once each, in the order tasks finish.

#include "vantrel/commands/catalogue.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "ui_loop.hpp"
#include "vantrel/testing/eventually.hpp"

namespace vantrel::commands {
namespace {

using testing::UiLoop;

// Together with the next list this must name the whole catalogue, 50 here and 31 there. The kind
// does not say when the answer comes: pick_folder is listed here, yet answers only when its dialog
// does.
const std::vector<std::string> kSynchronous = {
    "get_runtime_contract_snapshot", "toggle_recording_pause", "set_onboarding_complete", "get_settings_state",
    "update_recording_settings", "get_timed_pause_state", "start_timed_pause", "extend_timed_pause",
    "cancel_timed_pause", "lock_app_now", "enable_app_lock_biometric", "unlock_with_biometrics",
    "retry_open_archive", "delete_snapshot", "get_snapshot_deletion_impact", "get_frame_ocr_text", "list_labels",
    "create_label", "update_label", "delete_label", "assign_label", "unassign_label", "list_notes",
    "save_text_note", "update_note_text", "delete_note", "list_app_exclusions", "add_app_exclusion",
    "remove_app_exclusion", "clear_all_app_exclusions", "set_timed_app_exclusion", "extend_timed_app_exclusion",
    "preview_backup_count", "pick_folder", "pick_backup_file", "pick_key_file", "read_recent_logs",
    "clear_all_logs", "open_current_log", "open_logs_folder", "open_data_folder", "open_external_link",
    "list_speech_models_status", "remove_speech_model", "start_voice_recording", "cancel_voice_recording",
    "hide_main_window", "get_cached_update_check", "quit_app", "finish_smoke_e2e"};

// The Part's 25, and six that would hold the window for seconds on the UI thread.
const std::vector<std::string> kAsynchronous = {
    "get_activity_insights", "run_idle_maintenance", "export_backup", "verify_backup_archive", "restore_backup",
    "get_storage_counters", "list_timeline_window", "list_captured_apps", "search_timeline",
    "prefetch_thumbnails", "stop_voice_recording", "copy_frame_image", "save_frame_image_as",
    "list_excludable_apps", "get_temporal_context", "find_frame_for_timestamp", "find_frame_by_filename",
    "read_voice_note_wav_data_uri", "apply_retention_cleanup", "quick_clean_history", "move_archive_location",
    "use_default_archive_location", "download_speech_model", "check_for_updates", "install_verified_update",
    "preview_retention_cleanup", "verify_app_lock_passcode", "enable_app_lock_passcode", "disable_app_lock",
    "execute_app_lock_nuclear_reset", "repair_and_reset_archive"};

// Runs the real command table over bodies that a test puts into ops. Set them before the first
// call or build(); a test that adds one later builds again. What a body reads through captured
// references, and the lock, can change at any time without a rebuild.
class Catalogue : public ::testing::Test {
 protected:
  // Runs before the members are destroyed, so tasks still queued are cancelled while the UI loop
  // and the catalogue exist.
  ~Catalogue() override { pool_.shutdown(); }

  void build() {
    // The lock is passed as a function that reads the flag when asked, which is why a test can
    // flip it between two calls on the same catalogue.
    catalogue_ = build_command_catalogue(
        CatalogueServices{ops, [this] { return locked.load(); }, &pool_, ui_.poster()});
  }

  // Invokes the command as the bridge does and runs the UI loop until its one answer arrives.
  CommandAnswer call(const std::string& command, const std::string& args = "{}") {
    // Built on first use, so a test can fill ops and then simply call.
    if (!catalogue_) build();
    auto payload = json::parse_strict(args);
    EXPECT_TRUE(payload) << args;
    std::vector<CommandAnswer> answers;
    // Recorded in the responder to show that an answer made on a pool thread is still delivered on
    // the thread that runs the UI loop.
    std::thread::id answered_on;
    Invocation invocation{command, payload ? *payload : json::Value::null(), AppHandle{},
                          Responder(command, [&](CommandAnswer answer) {
                            answers.push_back(std::move(answer));
                            answered_on = std::this_thread::get_id();
                          })};
    // Failures here are EXPECTs because the function returns a value. True means that the command
    // was found and taken, not that it has been answered; the answer may need the UI loop below.
    EXPECT_TRUE(dispatch_invoke_command(catalogue_->table, invocation)) << command;
    EXPECT_TRUE(ui_.run_until([&] { return !answers.empty(); })) << command << " was never answered";
    EXPECT_EQ(answers.size(), 1u) << command;
    EXPECT_EQ(answered_on, std::this_thread::get_id()) << command << " answered away from the UI thread";
    // With no answer, the default one is returned so that the caller's comparison can go on after
    // the failure above.
    return answers.empty() ? CommandAnswer{} : answers.front();
  }

  // Starts with no bodies at all, which is the state the test of unavailable commands relies on.
  CommandOperations ops;
  std::atomic<bool> locked{false};
  // Two tests depend on these four threads: one runs four tasks at once, the other queues six so
  // that exactly two are left waiting.
  BlockingPool pool_{4};
  UiLoop ui_;
  std::optional<CommandCatalogue> catalogue_;
};

// The body is JSON text, so a string result needs its own quotes, as in value("\"done\"").
CommandAnswer value(std::string json_text) { return {true, std::move(json_text)}; }
// The body is the plain message, without JSON quotes.
CommandAnswer error(std::string text) { return {false, std::move(text)}; }

// The names are compared as whole sorted lists, so a missing, an extra or a repeated name fails as
// well as a misspelt one.
TEST_F(Catalogue, EveryCommandIsDeclaredOnceWithItsKind) {
  build();
  std::vector<std::string> expected = kSynchronous;
  expected.insert(expected.end(), kAsynchronous.begin(), kAsynchronous.end());
  std::sort(expected.begin(), expected.end());
  // 50 synchronous and 31 asynchronous names. Adding a command means changing a list, this count
  // and the one for the UI's table.
  ASSERT_EQ(expected.size(), 81u);
  EXPECT_EQ(catalogue_->table.names(), expected);
  for (const std::string& name : kSynchronous) EXPECT_EQ(catalogue_->table.find(name)->kind, CommandKind::Synchronous) << name;
  for (const std::string& name : kAsynchronous) EXPECT_EQ(catalogue_->table.find(name)->kind, CommandKind::Asynchronous) << name;
}

// The web UI's own table of commands, as its source declares it: each command's kind and its
// arguments (key and type) in read order.
using Arguments = std::vector<std::pair<std::string, std::string>>;
struct UiCommand {
  std::string kind;
  Arguments arguments;
};
// Reads the TypeScript source as text with two patterns, so the table there must keep the layout
// they expect. A row they do not match is passed over in silence; the count checked by the caller
// is what reveals it.
std::map<std::string, UiCommand> ui_command_table() {
  std::ifstream source(std::string(VANTREL_SOURCE_DIR) + "/desktop/ui/src/bridge/commands.ts");
  std::stringstream text;
  text << source.rdbuf();
  std::string body = text.str();
  // Cuts the text down to the table itself, so that similar lines elsewhere in the source cannot
  // match.
  body = body.substr(body.find("export const COMMANDS = {"));
  body = body.substr(0, body.find("} as const"));
  // Matches a row such as name: sync({key: "type"}), starting on its own line, and captures the
  // name, the kind and the text between the braces. That text may span lines but cannot hold a
  // closing brace.
  const std::regex row(R"(\n\s+(\w+): (sync|async)\(\{([^}]*)\}\),)");
  // Needs the re delimiter because the pattern itself contains a parenthesis followed by a quote,
  // which would end a plain raw string.
  const std::regex argument(R"re((\w+): "([^"]+)")re");
  std::map<std::string, UiCommand> commands;
  for (auto r = std::sregex_iterator(body.begin(), body.end(), row); r != std::sregex_iterator(); ++r) {
    UiCommand command{(*r)[2], {}};
    // Copied into a named string because the regex iterator keeps iterators into the text it
    // searches, and a temporary would be gone by the first step of the loop.
    const std::string args = (*r)[3];
    for (auto a = std::sregex_iterator(args.begin(), args.end(), argument); a != std::sregex_iterator(); ++a) {
      command.arguments.emplace_back((*a)[1], (*a)[2]);
    }
    // A repeated name keeps its first row and does not raise the count.
    commands.emplace((*r)[1], std::move(command));
  }
  return commands;
}

TEST_F(Catalogue, TheWebUiDeclaresTheSameCommandsWithTheSameArguments) {
  build();
  const std::map<std::string, UiCommand> ui = ui_command_table();
  // Checked before the comparison, so that a pattern which stopped matching shows up as a wrong
  // count and not as many missing names.
  ASSERT_EQ(ui.size(), 81u);
  // The UI's table keeps the kinds it was written with; these six run on the pool here.
  const std::vector<std::string> moved_to_the_pool = {"preview_retention_cleanup",      "verify_app_lock_passcode",
                                                      "enable_app_lock_passcode",       "disable_app_lock",
                                                      "execute_app_lock_nuclear_reset", "repair_and_reset_archive"};
  for (const std::string& name : catalogue_->table.names()) {
    SCOPED_TRACE(name);
    const auto declared = ui.find(name);
    ASSERT_NE(declared, ui.end());
    const CommandEntry& entry = *catalogue_->table.find(name);
    Arguments ours;
    for (const ParameterInfo& p : entry.parameters) ours.emplace_back(p.key, std::string(p.type));
    // Compares keys and types in order, so two arguments that swap places also fail.
    EXPECT_EQ(ours, declared->second.arguments);
    const bool moved = std::find(moved_to_the_pool.begin(), moved_to_the_pool.end(), name) != moved_to_the_pool.end();
    // The comparison and the or bind tighter than the conditional: a command that is synchronous
    // here, or was moved, must be "sync" in the UI. For example disable_app_lock is asynchronous
    // here and "sync" there.
    EXPECT_EQ(declared->second.kind, entry.kind == CommandKind::Synchronous || moved ? "sync" : "async");
  }
}

TEST_F(Catalogue, ACommandWithoutItsBodyAnswersThatItIsNotAvailable) {
  build();
  // Sorted in a copy because names() comes in sorted order, and with no bodies set the two must be
  // equal.
  std::vector<std::string> unbound = catalogue_->unbound;
  std::sort(unbound.begin(), unbound.end());
  EXPECT_EQ(unbound, catalogue_->table.names());
  // Never a success, never a hang: its arguments are still read first (and a restore still
  // asks for its files, below).
  for (const std::string& name : catalogue_->table.names()) {
    // A restore without paths asks for a file, a text that neither accepted form below covers, so
    // it alone gets arguments. The others get an empty object, and those with a required argument
    // answer with an argument error.
    const CommandAnswer answer = call(name, name == "restore_backup" ? R"({"backupPath":"b","keyPath":"k"})" : "{}");
    EXPECT_FALSE(answer.ok) << name;
    EXPECT_TRUE(answer.body == not_available_text(name) ||
                (answer.body.starts_with("invalid args `") &&
                 answer.body.find("for command `" + name + "`") != std::string::npos))
        << name << ": " << answer.body;
  }
  EXPECT_EQ(call("list_notes"), error("command list_notes is not available in this build"));
  EXPECT_EQ(call("search_timeline", R"({"query":"q","mode":"exact","limit":5})"),
            error("command search_timeline is not available in this build"));
  // A bad argument is reported even though the command has no body, because arguments are read
  // first.
  EXPECT_EQ(call("delete_note", R"({"noteId":"5"})"),
            error("invalid args `noteId` for command `delete_note`: expected a signed 64-bit integer, found a string"));
}

TEST_F(Catalogue, APickerIsAnsweredWhenItsDialogAnswersOnceAndTheThreadIsFreeMeanwhile) {
  std::vector<std::optional<std::string>> titles;
  // Holds the two unanswered dialogs, so the test decides when and in which order they answer.
  std::vector<Later<std::optional<std::string>>> open;
  // Returns without answering, which is how a body leaves the thread free while a dialog is open.
  ops.pick_folder = [&](const std::optional<std::string>& title, Later<std::optional<std::string>> answer) {
    titles.push_back(title);
    open.push_back(std::move(answer));
  };
  build();
  std::vector<CommandAnswer> answers;
  for (const char* args : {R"({"title":"Move Archive"})", "{}"}) {
    Invocation invocation{"pick_folder", *json::parse_strict(args), AppHandle{},
                          Responder("pick_folder", [&](CommandAnswer a) { answers.push_back(std::move(a)); })};
    ASSERT_TRUE(dispatch_invoke_command(catalogue_->table, invocation));
  }
  // An absent title reaches the body as empty and not as some default text.
  EXPECT_EQ(titles, (std::vector<std::optional<std::string>>{"Move Archive", std::nullopt}));
  EXPECT_TRUE(answers.empty()) << "both dialogs are still open";
  // The second dialog answers first, with nothing chosen, which becomes null. The first then
  // answers twice and its second answer is dropped, leaving two answers in the order given.
  open[1](std::optional<std::string>());
  open[0](std::optional<std::string>("/home/user/Chosen"));
  open[0](std::optional<std::string>("/home/user/Again"));
  EXPECT_EQ(answers, (std::vector<CommandAnswer>{value("null"), value(R"("/home/user/Chosen")")}));
  // The argument error comes back with no dialog to answer it; had the body been reached, this
  // call would have waited for an answer nobody gives.
  EXPECT_EQ(call("pick_folder", R"({"title":5})"),
            error("invalid args `title` for command `pick_folder`: expected a string, found an integer"));
}

// Each body records what it received, so the list at the end shows the defaults: 200 notes, 120
// log lines and a window of 1800.
TEST_F(Catalogue, DefaultsAreAppliedOnlyWhenTheArgumentIsAbsentOrNull) {
  std::vector<std::string> seen;
  ops.list_notes = [&](std::uint64_t limit) -> CommandResult<std::vector<archive::NoteSummary>> {
    seen.push_back("notes " + std::to_string(limit));
    return std::vector<archive::NoteSummary>{};
  };
  ops.read_recent_logs = [&](std::uint64_t lines) {
    seen.push_back("logs " + std::to_string(lines));
    return std::vector<std::string>{"a line"};
  };
  ops.get_temporal_context = [&](double anchor, double window, const Filter& filter) -> CommandResult<archive::TemporalContext> {
    // The format prints whole doubles without a fraction, hence 1800 and not 1800.0 in the
    // expected texts.
    seen.push_back(fmt::format("context {} {} {}", anchor, window, filter ? "filtered" : "unfiltered"));
    return archive::TemporalContext{};
  };
  EXPECT_EQ(call("list_notes"), value("[]"));
  EXPECT_EQ(call("list_notes", R"({"limit":null})"), value("[]"));
  EXPECT_EQ(call("list_notes", R"({"limit":7})"), value("[]"));
  // A refused argument does not reach the body, so neither this call nor the fractional one leaves
  // an entry in seen.
  EXPECT_EQ(call("list_notes", R"({"limit":-1})").body,
            "invalid args `limit` for command `list_notes`: expected an unsigned 64-bit integer from 0 to "
            "18446744073709551615, found an integer out of that range");
  EXPECT_FALSE(call("list_notes", R"({"limit":2.5})").ok);
  EXPECT_EQ(call("read_recent_logs"), value(R"(["a line"])"));
  EXPECT_EQ(call("get_temporal_context", R"({"anchorTimestamp":1700000000})").ok, true);
  EXPECT_EQ(call("get_temporal_context", R"({"anchorTimestamp":5.5,"windowSeconds":null,"filter":null})").ok, true);
  // Zero is a value and not an absence, so it is passed on and not replaced by 1800; the negative
  // window below is passed on in the same way.
  EXPECT_EQ(call("get_temporal_context", R"({"anchorTimestamp":5,"windowSeconds":0,"filter":{"onlyWithNotes":true}})").ok,
            true);
  EXPECT_EQ(call("get_temporal_context", R"({"anchorTimestamp":5,"windowSeconds":-60})").ok, true);
  EXPECT_EQ(seen, (std::vector<std::string>{"notes 200", "notes 200", "notes 7", "logs 120",
                                            "context 1700000000 1800 unfiltered", "context 5.5 1800 unfiltered",
                                            "context 5 0 filtered", "context 5 -60 unfiltered"}));
}

// The two bodies give different window starts, the offset or a fixed 4, so the answer itself shows
// which one ran.
TEST_F(Catalogue, TheTimelineWindowTakesTheNewestPageWhenTailIsTrue) {
  std::vector<std::string> seen;
  ops.list_timeline_window = [&](std::uint64_t offset, std::uint64_t limit,
                                 const archive::TimelineFilterSpec& filter) -> CommandResult<archive::TimelinePage> {
    seen.push_back(fmt::format("page {} {} {}", offset, limit, filter.is_empty() ? "empty" : "filtered"));
    return archive::TimelinePage{{}, 9, offset};
  };
  ops.list_timeline_window_tail = [&](std::uint64_t limit,
                                      const archive::TimelineFilterSpec& filter) -> CommandResult<archive::TimelinePage> {
    seen.push_back(fmt::format("tail {} {}", limit, filter.is_empty() ? "empty" : "filtered"));
    return archive::TimelinePage{{}, 9, 4};
  };
  // With tail set, the offset of 500 plays no part in the result: the tail body is given only the
  // limit and the filter.
  EXPECT_EQ(call("list_timeline_window", R"({"offset":500,"limit":5,"tail":true})"),
            value(R"({"totalCount":9,"windowStart":4,"frames":[]})"));
  EXPECT_EQ(call("list_timeline_window", R"({"offset":3,"limit":5,"filter":{"onlyWithNotes":true}})"),
            value(R"({"totalCount":9,"windowStart":3,"frames":[]})"));
  // An explicit false acts like an absent tail. A null filter arrives as an empty one, not as an
  // optional without a value.
  EXPECT_EQ(call("list_timeline_window", R"({"offset":3,"limit":5,"tail":false,"filter":null})").ok, true);
  // The offset is still read and checked although a tail request would not use it.
  EXPECT_EQ(call("list_timeline_window", R"({"offset":-1,"limit":5,"tail":true})").body,
            "invalid args `offset` for command `list_timeline_window`: expected an unsigned 64-bit integer from 0 to "
            "18446744073709551615, found an integer out of that range");
  EXPECT_FALSE(call("list_timeline_window", R"({"offset":2.5,"limit":5})").ok);
  EXPECT_EQ(seen, (std::vector<std::string>{"tail 5 empty", "page 3 5 filtered", "page 3 5 empty"}));
}

TEST_F(Catalogue, WhileLockedTheLayerRefusesFiveCommandsAndPrefetchesNothing) {
  // Counts the bodies that ran. The answers alone cannot tell a refusal by the layer from one by a
  // body, since both use the same text.
  int bodies = 0;
  // The comma counts the run first and then returns the value on its right; the bodies below do
  // the same.
  ops.run_idle_maintenance = [&]() -> CommandResult<std::string> { return ++bodies, std::string("done"); };
  ops.export_backup = [&](const std::optional<std::string>&, std::optional<double>,
                          std::optional<double>) -> CommandResult<records::BackupExportResult> {
    return ++bodies, records::BackupExportResult{};
  };
  ops.verify_backup_archive = [&](const std::string&, const std::string&) -> CommandResult<std::string> {
    return ++bodies, std::string("verified");
  };
  ops.restore_backup = [&](AppHandle, const std::string&, const std::string&) -> CommandResult<std::string> {
    return ++bodies, std::string("restored");
  };
  ops.speech_models_folder = [] { return std::filesystem::path("/data/models/speech"); };
  ops.download_speech_model = [&](const std::filesystem::path&, speech::SpeechModelId) -> CommandResult<std::string> {
    return ++bodies, std::string("downloaded");
  };
  // Answers with the number of names, so the 0 given while locked cannot have come from this body
  // when two names are sent.
  ops.prefetch_thumbnails = [&](const std::vector<std::string>& names) {
    ++bodies;
    return std::uint64_t{names.size()};
  };
  ops.search_timeline = [&](const std::string&, const std::string&, std::uint64_t,
                            const Filter&) -> CommandResult<records::SearchResults> {
    ++bodies;
    return fail(std::string(kAppLockActive));  // the body refuses by itself
  };
  locked = true;
  struct Case {
    const char* command;
    const char* args;
    CommandAnswer answer;
  };
  const Case cases[] = {
      {"run_idle_maintenance", "{}", error("App Lock is active")},
      {"export_backup", R"({"destinationDir":"/b"})", error("App Lock is active")},
      {"verify_backup_archive", R"({"backupPath":"a","keyPath":"b"})", error("App Lock is active")},
      {"restore_backup", "{}", error("App Lock is active")},  // the lock before the missing paths
      {"download_speech_model", R"({"modelId":"parakeet-ultra"})", error("App Lock is active")},
      {"prefetch_thumbnails", R"({"filenames":["a.webp","b.webp"]})", value("0")},
      // A malformed argument is still answered by its argument error first.
      {"export_backup", R"({"rangeStart":"1"})",
       error("invalid args `rangeStart` for command `export_backup`: expected a number, found a string")},
      {"prefetch_thumbnails", R"({"filenames":"a.webp"})",
       error("invalid args `filenames` for command `prefetch_thumbnails`: expected an array of strings, found a string")},
  };
  for (const Case& c : cases) EXPECT_EQ(call(c.command, c.args), c.answer) << c.command;
  // None of the cases got as far as its body, the prefetch included, although it was answered with
  // a success.
  EXPECT_EQ(bodies, 0);
  EXPECT_EQ(call("search_timeline", R"({"query":"q","mode":"m","limit":1})"), error("App Lock is active"));
  // The search was counted, which shows that the layer let it through and that the refusal came
  // from the body.
  EXPECT_EQ(bodies, 1);

  locked = false;
  EXPECT_EQ(call("run_idle_maintenance"), value("\"done\""));
  EXPECT_EQ(call("prefetch_thumbnails", R"({"filenames":["a.webp","b.webp"]})"), value("2"));
  EXPECT_EQ(call("download_speech_model", R"({"modelId":"whisper-large-v3"})"), value("\"downloaded\""));
  // The search while locked and the three commands after unlocking make four.
  EXPECT_EQ(bodies, 4);
}

// An absent path and a null one are treated alike, and when both are missing the request for the
// backup comes first.
TEST_F(Catalogue, ARestoreNeedsTheBackupBeforeTheKey) {
  std::vector<std::string> restored;
  ops.restore_backup = [&](AppHandle, const std::string& backup, const std::string& key) -> CommandResult<std::string> {
    restored.push_back(backup + "|" + key);
    return std::string("Restored 3 segment(s) and 1 label(s)");
  };
  EXPECT_EQ(call("restore_backup"), error("Select a .vantrelbackup file to restore"));
  EXPECT_EQ(call("restore_backup", R"({"backupPath":null,"keyPath":"k.vantrelkey"})"),
            error("Select a .vantrelbackup file to restore"));
  EXPECT_EQ(call("restore_backup", R"({"backupPath":"b.vantrelbackup"})"), error("Select a matching .vantrelkey file"));
  // Empty text counts as given: both paths pass to the body as they are, which the single recorded
  // entry confirms. The three earlier calls left no entry.
  EXPECT_EQ(call("restore_backup", R"({"backupPath":"","keyPath":""})"), value("\"Restored 3 segment(s) and 1 label(s)\""));
  EXPECT_EQ(restored, std::vector<std::string>{"|"});
}

TEST_F(Catalogue, ATaskThatThrowsAnswersItsFailurePrefixAndLaterCommandsWork) {
  int calls = 0;
  ops.search_timeline = [&](const std::string& query, const std::string&, std::uint64_t,
                            const Filter&) -> CommandResult<records::SearchResults> {
    // Throws on the first run only, so the second call shows that the pool and the command still
    // work after a failure.
    if (++calls == 1) throw std::runtime_error("index vanished");
    // The flag depends on the query, which shows that the arguments reached the body.
    return records::SearchResults{.hits = {}, .matching_frames = {}, .smart_exact_fallback = query == "fallback"};
  };
  const std::string args = R"({"query":"fallback","mode":"smart","limit":20})";
  EXPECT_EQ(call("search_timeline", args),
            error("Timeline search task failed: task search_timeline_blocking ended by an unhandled failure: index vanished"));
  EXPECT_EQ(call("search_timeline", args), value(R"({"hits":[],"matchingFrames":[],"smartExactFallback":true})"));
  // The first call has already built the catalogue, so this later body needs the build() below to
  // take effect.
  ops.verify_app_lock_passcode = [](AppHandle, const std::string&) -> CommandResult<records::AppLockUnlockResult> {
    throw std::bad_alloc();
  };
  build();
  // The prefix here is the command's own name, whereas the search has a phrase of its own; the
  // pool's description of the failure follows in both.
  EXPECT_EQ(call("verify_app_lock_passcode", R"({"passcode":"1234"})").body,
            "verify_app_lock_passcode task failed: task verify_app_lock_passcode_blocking ended by an unhandled "
            "failure: std::bad_alloc");
}

TEST_F(Catalogue, ManyCommandsAtOnceAreAnsweredOnceEachInTheOrderTheirTasksFinish) {
  constexpr int kTasks = 4;  // one per pool thread, all running at once
  std::mutex mutex;
  std::condition_variable released;
  // Starts below the lowest threshold, so no task can end before the first step. Note 3 waits for
  // 0, note 2 for 1, note 1 for 2 and note 0 for 3.
  int release_up_to = -1;  // tasks whose number is at most this may end
  std::atomic<int> running{0};
  ops.read_voice_note_wav_data_uri = [&](std::int64_t note) -> CommandResult<crypto::SecretBuffer> {
    // Counted before waiting, so the test can tell when all four tasks have started.
    ++running;
    std::unique_lock lock(mutex);
    // Task n ends only once every task with a higher number has been let go.
    released.wait(lock, [&] { return release_up_to >= kTasks - 1 - note; });
    const std::string uri = "data:audio/wav;base64," + std::to_string(note);
    return crypto::SecretBuffer(std::span(reinterpret_cast<const std::uint8_t*>(uri.data()), uri.size()));
  };
  build();
  std::vector<std::string> answered;
  for (int note = 0; note < kTasks; ++note) {
    const std::string name = "read_voice_note_wav_data_uri";
    // Doubled braces stand for single ones in the format, so note 2 gives {"noteId":2}.
    Invocation invocation{name, *json::parse_strict(fmt::format(R"({{"noteId":{}}})", note)), AppHandle{},
                          Responder(name, [&answered](CommandAnswer a) { answered.push_back(a.body); })};
    ASSERT_TRUE(dispatch_invoke_command(catalogue_->table, invocation));
  }
  // All four must be running before any is let go; otherwise the order in which they finish would
  // not be under the test's control.
  ASSERT_TRUE(vantrel::testing::eventually([&] { return running.load() == kTasks; }, std::chrono::seconds(30)));
  for (int step = 0; step < kTasks; ++step) {
    {
      // The value changes under the mutex the waiters use, so a task cannot check the old value
      // and then miss the notification.
      std::lock_guard lock(mutex);
      release_up_to = step;
    }
    // Wakes all the waiters because each waits for a different step, and waking a single one might
    // pick a task whose turn has not come.
    released.notify_all();
    // Nothing reaches the page before the UI loop runs.
    ASSERT_TRUE(ui_.wait_for_posted(static_cast<std::size_t>(step + 1)));
  }
  // All four answers are posted by now, yet none has been delivered, because delivery happens only
  // when the UI loop runs.
  EXPECT_TRUE(answered.empty());
  ASSERT_TRUE(ui_.run_until([&] { return answered.size() == kTasks; }));
  // The reverse of the order in which the commands were sent. Waiting for each answer to be posted
  // before the next release is what makes it certain.
  EXPECT_EQ(answered, (std::vector<std::string>{R"("data:audio/wav;base64,3")", R"("data:audio/wav;base64,2")",
                                                R"("data:audio/wav;base64,1")", R"("data:audio/wav;base64,0")"}));
}

TEST_F(Catalogue, TasksStillQueuedAtShutdownAnswerThatTheyWereCancelled) {
  std::mutex mutex;
  std::condition_variable released;
  bool go = false;
  std::atomic<int> running{0};
  ops.get_storage_counters = [&]() -> CommandResult<records::StorageCounters> {
    ++running;
    std::unique_lock lock(mutex);
    released.wait(lock, [&] { return go; });
    return records::StorageCounters{};
  };
  build();
  std::vector<CommandAnswer> answers;
  // Six tasks on four threads leave two in the queue, where the shutdown finds them.
  for (int i = 0; i < 6; ++i) {
    Invocation invocation{"get_storage_counters", json::Value::null(), AppHandle{},
                          Responder("get_storage_counters", [&answers](CommandAnswer a) { answers.push_back(a); })};
    ASSERT_TRUE(dispatch_invoke_command(catalogue_->table, invocation));
  }
  // Wait until all four threads are held, so that which tasks are running and which are queued is
  // settled before the shutdown.
  ASSERT_TRUE(vantrel::testing::eventually([&] { return running.load() == 4; }, std::chrono::seconds(30)));
  pool_.shutdown();  // returns while four tasks still run
  // The two cancellations arrive first because the other four are still held; they too come
  // through the UI loop.
  ASSERT_TRUE(ui_.run_until([&] { return answers.size() == 2; }));
  for (const CommandAnswer& a : answers) {
    EXPECT_EQ(a, error("Storage counters task failed: task get_storage_counters_blocking was cancelled"));
  }
  {
    std::lock_guard lock(mutex);
    go = true;
  }
  released.notify_all();
  // Tasks that were already running still give their results after the shutdown. Waiting for all
  // six also keeps the mutex and the condition alive until the bodies that use them have returned.
  ASSERT_TRUE(ui_.run_until([&] { return answers.size() == 6; }));
  // Skips the two cancellations at the front and checks the four that ran.
  EXPECT_TRUE(std::all_of(answers.begin() + 2, answers.end(), [](const CommandAnswer& a) { return a.ok; }));
}

TEST_F(Catalogue, TheTrayFollowsABiometricUnlockOnlyWhenItUnlocked) {
  int tray_refreshes = 0;
  ops.refresh_tray = [&](AppHandle) { ++tray_refreshes; };
  bool unlocks = false;
  // Reads the flag on each call, so one body serves both the refused and the successful unlock.
  ops.unlock_with_biometrics = [&](AppHandle) {
    return unlocks ? records::BiometricUnlockResult{true, std::nullopt}
                   : records::BiometricUnlockResult{false, "Authentication cancelled."};
  };
  EXPECT_EQ(call("unlock_with_biometrics"), value(R"({"unlocked":false,"error":"Authentication cancelled."})"));
  // A refused unlock is still a successful answer with its own error field, so the refresh must
  // depend on the unlocked field and not on the answer being a value.
  EXPECT_EQ(tray_refreshes, 0);
  unlocks = true;
  EXPECT_EQ(call("unlock_with_biometrics"), value(R"({"unlocked":true,"error":null})"));
  EXPECT_EQ(tray_refreshes, 1);
}

TEST_F(Catalogue, TheModelFolderIsTakenOnTheReceivingThreadAndTheDownloadRunsOnThePool) {
  // Both thread ids start as the id of no thread, so a body that did not run would fail the
  // equality for the folder.
  std::thread::id folder_taken_on;
  std::thread::id downloaded_on;
  ops.speech_models_folder = [&] {
    folder_taken_on = std::this_thread::get_id();
    return std::filesystem::path("/root/models/speech");
  };
  ops.download_speech_model = [&](const std::filesystem::path& folder,
                                  speech::SpeechModelId model) -> CommandResult<std::string> {
    downloaded_on = std::this_thread::get_id();
    // Returns the folder it was given, which shows that the path taken on the calling thread is
    // the one the pool task uses.
    return folder.string() + " " + std::string(speech::speech_model_id_text(model));
  };
  EXPECT_EQ(call("download_speech_model", R"({"modelId":"parakeet-tdt-v3"})"),
            value("\"/root/models/speech parakeet-tdt-v3\""));
  EXPECT_EQ(folder_taken_on, std::this_thread::get_id());
  // Holds because the download runs on a pool thread, while the test's own thread only dispatches
  // and runs the UI loop.
  EXPECT_NE(downloaded_on, std::this_thread::get_id());
  // Model ids are matched with their case, so the capitalised form is refused as an argument.
  EXPECT_EQ(call("download_speech_model", R"({"modelId":"Parakeet-Ultra"})").ok, false);
}

}  // namespace
}  // namespace vantrel::commands
