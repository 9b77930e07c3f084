// Every record the UI reads, written byte for byte: key order, null forms, number forms
// ("1700000000.0" in a double field, 1700000000 in a "…Unix" field, null for NaN), escapes
// and raw UTF-8.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "vantrel/records/events.hpp"
#include "vantrel/records/write.hpp"

namespace vantrel::records {
namespace {

// Stands for a double that has no JSON number form. It goes into the duration of
// unattributed_frame and the freelist_ratio of the capped StorageCounters, and both expect null.
// Only the written text is compared, since NaN is unequal even to itself.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A row with its optional parts filled. The app name packs the string cases into one value: an
// accented letter, quotes, a Greek capital, a backslash and the control character 0x01.
// golden_records uses the row three times, alone, inside FrameLookupResult and inside the
// frame-captured payload, so a change here needs the same change in kAttributedFrame and, through
// the two find_frame commands, in the UI fixture.
archive::SnapshotRow attributed_frame() {
  return {.id = 7,
          .filename = "1700000000_000007.webp",
          .start_time = 1700000000.0,
          .duration = 2.5,
          .bundle_id = "exe:code",
          .app_name_at_capture = "Caf\u00e9 \"\u03a9\" \\ \x01",
          .display_width = 2560,
          .display_height = 1440,
          .has_note = true,
          .has_voice_note = false,
          .label_ids = {1, 3}};
}
constexpr const char* kAttributedFrame =
    R"({"id":7,"filename":"1700000000_000007.webp","startTime":1700000000.0,"duration":2.5,"bundleId":"exe:code",)"
    "\"appName\":\"Caf\u00e9 \\\"\u03a9\\\" \\\\ \\u0001\","
    R"("displayWidth":2560,"displayHeight":1440,"hasNote":true,"hasVoiceNote":false,"labelIds":[1,3]})";

// The sparse counterpart of attributed_frame: no bundle, no app name, no labels and a duration
// that is not a number. Display size and has_note are left out on purpose of coverage, so the text
// also pins what a row holds when nobody sets them.
archive::SnapshotRow unattributed_frame() {
  return {.id = 8,
          .filename = "b.webp",
          .start_time = 0.25,
          .duration = kNaN,
          .bundle_id = std::nullopt,
          .app_name_at_capture = std::nullopt,
          .has_voice_note = true,
          .label_ids = {}};
}
// Missing values keep their keys and read null, and the empty label list reads [] rather than
// null. The size 1920 by 1080 and the false hasNote are not set by the row above; they are its
// defaults, so changing a default breaks this text.
constexpr const char* kUnattributedFrame =
    R"({"id":8,"filename":"b.webp","startTime":0.25,"duration":null,"bundleId":null,"appName":null,)"
    R"("displayWidth":1920,"displayHeight":1080,"hasNote":false,"hasVoiceNote":true,"labelIds":[]})";

// Positional values: text, x, y, width, height. The text holds a real tab and a raw non-ASCII
// letter, and the numbers cover zero, plain fractions and one small enough to need an exponent.
ocr::TextRegion region() { return {"tab\there \u00fc", 0.0, 0.75, 1e-7, 0.25}; }
// Zero in a double field keeps its decimal part, 0.0. The small width must read 1e-7, whereas
// printf-style formatting would give 1e-07, so this catches a switch of number formatter. The tab
// comes out as the short escape, a backslash and a t.
constexpr const char* kRegion = "{\"text\":\"tab\\there \u00fc\",\"x\":0.0,\"y\":0.75,\"width\":1e-7,\"height\":0.25}";

// Expected text of a 24-hour array whose hours are all equal. The value is passed as text so that
// one helper serves both seconds, with "0.0", and counts, with "0". Arrays with one differing hour
// are built by the small lambdas further down.
std::string hours(const char* value) {
  std::string out = "[";
  // The comma goes before each element but the first, so none trails. Wrapping it in std::string
  // is needed, as two plain character pointers cannot be added.
  for (int i = 0; i < 24; ++i) out += std::string(i ? "," : "") + value;
  return out + "]";
}

// One checked record. The name is printed when the texts differ and is also the key by which
// program_records_fixture looks the record up, so renaming one that is used there means changing
// both places. The written text comes from the real writer at the time the table is built; the
// expected one is spelled out by hand.
struct Golden {
  const char* record;
  std::string written;
  std::string expected;
};

// Builds the whole table anew on each call. Both the golden comparison and the UI fixture start
// from it, so a changed input value here may need new expected text in this table and a new
// fixture file.
std::vector<Golden> golden_records() {
  // The second moment has no window title and must read null there, while its app is the ordinary
  // string "unknown" and not null. The note's preview ends in a real newline, which has to come
  // out escaped.
  const archive::TemporalContext context{
      .windowStart = 1700000000.0,
      .windowEnd = 1700001800.5,
      .totalMoments = 3,
      .apps = {{"exe:code", "Code", 60.0, "a.webp", 1700000001.0}},
      .unattributedSeconds = 0.0,
      .notes = {{4, "first line\n", true, 1700000002.0, "a.webp"}},
      .labels = {{2, "Work", "#ff0000", 1, "a.webp"}},
      .moments = {{"a.webp", 1700000001.0, "exe:code", "Code", "main.cpp \u2014 edit"},
                  {"b.webp", 1700000003.0, "unknown", "unknown", std::nullopt}}};

  // A report with its optional parts present, to set against the default-constructed one in the
  // table. The numbers agree with each other: all 3600 active seconds and all 12 switches lie in
  // hour 9, and two apps share that hour with 1800 seconds each. The writer is given them as they
  // are; nothing is computed from them here.
  insights::ActivityInsightsReport busy;
  busy.total_active_seconds = 3600.0;
  busy.productivity_score = 72;
  busy.deep_work_ratio = 0.5;
  busy.average_switches_per_hour = 12.0;
  busy.total_switches = 12;
  busy.average_focus_session_secs = 1800.0;
  busy.calmest_hour = 9;
  // Hour 0 is a real answer, midnight, and must be written as 0. The default report expects null
  // for the same key, so a writer that took zero for absent would fail on this entry.
  busy.most_distracted_hour = 0;
  busy.hourly_seconds[9] = 3600.0;
  busy.switches_by_hour[9] = 12;
  // The empty braces set all 24 hours to zero; without them the hours not assigned below could
  // hold indeterminate values.
  insights::HourlySeconds code_hours{};
  code_hours[9] = 1800.0;
  insights::HourlySeconds other_hours{};
  other_hours[9] = 1800.0;
  // The keys are deliberately not in alphabetical order, and the expected text lists them just as
  // given here: exe:zed, __other__, exe:alpha. Sorting them, in the container or in the writer,
  // would change the record. The last app has no seconds at all and still gets its full array of
  // 24 zeros.
  busy.hourly_app_seconds = {{"exe:zed", code_hours}, {"__other__", other_hours}, {"exe:alpha", {}}};
  busy.top_apps = {{"exe:zed", "Zed", 1800.0, 2}};
  busy.deep_work_sessions = {{1700000000.0, 1700001800.0, 1800.0, "Zed"}};
  busy.previous_productivity_score = 80;
  // The score less the previous one, 72 - 80 = -8, which also covers a negative integer.
  busy.productivity_score_delta = -8;
  // Expected text for an app whose only time is 1800 seconds in hour 9. It is used twice below,
  // for exe:zed and for __other__, whose arrays hold the same numbers.
  const std::string nine = [] {
    std::string out = "[";
    for (int i = 0; i < 24; ++i) out += std::string(i ? "," : "") + (i == 9 ? "1800.0" : "0.0");
    return out + "]";
  }();

  // Designated initialisers must stand in the order the struct declares its fields, so a new field
  // has to be inserted at its declared place. The optional fields are mixed on purpose of
  // contrast: the lockout time and the available version are set, while the recovery fields, the
  // configuration error and the last check are empty and must read null. The attribution pair
  // becomes a nested object, not two keys of the outer one.
  RuntimeContractSnapshot snapshot{
      .app_version = "2.3.2",
      .schema_version = 13,
      .backup_format_version = 7,
      .semantic_model_id = "vantrel-lexical-small",
      .semantic_budget_bytes = 268435456,
      .platform = "linux/x86_64",
      .install_channel = "Linux package",
      .database_generation = 4,
      .recording_state = "paused",
      .recording_blocker = "Paused until 10:30",
      .recording_blocker_kind = "other",
      .onboarding_complete = true,
      .app_lock_enabled = true,
      .app_lock_locked = false,
      .app_lock_method = "passcode",
      .app_lock_config_error = std::nullopt,
      .app_lock_failed_attempts = 2,
      .app_lock_lockout_until_unix = 1700000000,
      .biometric_available = false,
      .database_recovery_mode = std::nullopt,
      .database_recovery_reason = std::nullopt,
      .has_internal_battery = true,
      .battery_saver_banner_visible = false,
      .update_available_version = "2.4.0",
      .last_update_checked_unix = std::nullopt,
      .attribution = {"unavailable", "no X11 display"},
      .semantic_model_ready = false,
      .smoke_test_mode = false,
  };

  return {
      {"TimelineFrameSummary", to_json_text(attributed_frame()), kAttributedFrame},
      {"TimelineFrameSummary without attribution", to_json_text(unattributed_frame()), kUnattributedFrame},
      {"TimelineWindow", to_json_text(archive::TimelinePage{{unattributed_frame()}, 18446744073709551615u, 1}),
       std::string(R"({"totalCount":18446744073709551615,"windowStart":1,"frames":[)") + kUnattributedFrame + "]}"},
      {"FrameLookupResult", to_json_text(archive::LocatedSnapshot{41, attributed_frame()}),
       std::string(R"({"index":41,"frame":)") + kAttributedFrame + "}"},
      {"FrameLookupResult absent", to_json_text(std::optional<archive::LocatedSnapshot>{}), "null"},
      {"TextRegion", to_json_text(region()), kRegion},
      {"SearchResults",
       to_json_text(SearchResults{
           .hits = {{.snapshot_id = 7,
                     .filename = "a.webp",
                     .start_time = 1700000000.5,
                     .matched_mode = "meaning",
                     .match_sources = {"ocr", "typedNote", "semanticOcr", "semanticAppName"},
                     .snippet = "\u2026 the \"quick\" fox",
                     .highlight_regions = {region()}}},
           .matching_frames = {unattributed_frame()},
           .smart_exact_fallback = true}),
       std::string(R"({"hits":[{"snapshotId":7,"filename":"a.webp","startTime":1700000000.5,"matchedMode":"meaning",)"
                   R"("matchSources":["ocr","typedNote","semanticOcr","semanticAppName"],)") +
           "\"snippet\":\"\u2026 the \\\"quick\\\" fox\",\"highlightRegions\":[" + kRegion +
           "]}],\"matchingFrames\":[" + kUnattributedFrame + "],\"smartExactFallback\":true}"},
      {"SearchResults empty", to_json_text(SearchResults{}),
       R"({"hits":[],"matchingFrames":[],"smartExactFallback":false})"},
      {"LabelSummary", to_json_text(archive::LabelSummary{2, "Caf\u00e9", "#00ff00", 0}),
       "{\"id\":2,\"name\":\"Caf\u00e9\",\"color\":\"#00ff00\",\"frameCount\":0}"},
      {"NoteSummary voice",
       to_json_text(archive::NoteSummary{.id = 3,
                                         .filename = "a.webp",
                                         .createdAt = 1700000000.0,
                                         .text = "",
                                         .hasAudio = true,
                                         .audioDurationSecs = 3.0,
                                         .transcription = "line one\nline two",
                                         .transcriptionStatus = archive::TranscriptionStatus::Pending}),
       R"({"id":3,"filename":"a.webp","createdAt":1700000000.0,"text":"","hasAudio":true,"audioDurationSecs":3.0,)"
       R"("transcription":"line one\nline two","transcriptionStatus":"pending"})"},
      {"NoteSummary typed",
       to_json_text(archive::NoteSummary{.id = -1,
                                         .filename = "",
                                         .createdAt = 1.5,
                                         .text = "\u00bfs\u00ed?",
                                         .audioDurationSecs = std::nullopt,
                                         .transcription = std::nullopt}),
       "{\"id\":-1,\"filename\":\"\",\"createdAt\":1.5,\"text\":\"\u00bfs\u00ed?\",\"hasAudio\":false,"
       "\"audioDurationSecs\":null,\"transcription\":null,\"transcriptionStatus\":\"none\"}"},
      {"SnapshotDeletionImpact",
       to_json_text(archive::SnapshotDeletionImpact{"a.webp", {{2, "Work", "#f00"}}, {{4, "pre\"view", false, true}}}),
       R"({"filename":"a.webp","labels":[{"id":2,"name":"Work","color":"#f00"}],)"
       R"("notes":[{"id":4,"preview":"pre\"view","hasAudio":false,"sharedWithOtherMoments":true}]})"},
      {"TemporalContext", to_json_text(context),
       R"({"windowStart":1700000000.0,"windowEnd":1700001800.5,"totalMoments":3,)"
       R"("apps":[{"canonicalId":"exe:code","displayName":"Code","seconds":60.0,"targetFilename":"a.webp","targetStartTime":1700000001.0}],)"
       R"("unattributedSeconds":0.0,)"
       R"("notes":[{"id":4,"preview":"first line\n","hasAudio":true,"createdAt":1700000002.0,"targetFilename":"a.webp"}],)"
       R"("labels":[{"id":2,"name":"Work","color":"#ff0000","count":1,"targetFilename":"a.webp"}],)"
       "\"moments\":[{\"filename\":\"a.webp\",\"startTime\":1700000001.0,\"bundleId\":\"exe:code\",\"appName\":\"Code\","
       "\"windowTitle\":\"main.cpp \u2014 edit\"},"
       R"({"filename":"b.webp","startTime":1700000003.0,"bundleId":"unknown","appName":"unknown","windowTitle":null}]})"},
      {"CapturedAppSummary", to_json_text(archive::AppFacet{"exe:code", "Code", 12}),
       R"({"canonicalId":"exe:code","displayName":"Code","frameCount":12})"},
      {"AppExclusionEntry list",
       to_json_text(std::vector<AppExclusionEntry>{{"exe:keepassxc", "KeePassXC", true, std::nullopt},
                                                   {"exe:signal", "Signal", false, 1700000000}}),
       R"([{"canonicalId":"exe:keepassxc","displayName":"KeePassXC","permanent":true,"expiresAtUnix":null},)"
       R"({"canonicalId":"exe:signal","displayName":"Signal","permanent":false,"expiresAtUnix":1700000000}])"},
      {"ExcludableAppEntry",
       to_json_text(std::vector<platform::ExcludableAppEntry>{
           {"exe:firefox", "Firefox", "suggested", false, false, std::nullopt},
           {"exe:signal", "Signal", "excluded", true, true, -1}}),
       R"([{"canonicalId":"exe:firefox","displayName":"Firefox","source":"suggested","isExcluded":false,"isTimed":false,"expiresAtUnix":null},)"
       R"({"canonicalId":"exe:signal","displayName":"Signal","source":"excluded","isExcluded":true,"isTimed":true,"expiresAtUnix":-1}])"},
      {"ActivityInsightsReport without activity", to_json_text(insights::ActivityInsightsReport{}),
       R"({"totalActiveSeconds":0.0,"productivityScore":0,"deepWorkRatio":0.0,"averageSwitchesPerHour":0.0,)"
       R"("totalSwitches":0,"averageFocusSessionSecs":0.0,"calmestHour":null,"mostDistractedHour":null,)"
       "\"hourlySeconds\":" + hours("0.0") + ",\"switchesByHour\":" + hours("0") +
           R"(,"hourlyAppSeconds":{},"topApps":[],"deepWorkSessions":[],)"
           R"("previousProductivityScore":null,"productivityScoreDelta":null})"},
      {"ActivityInsightsReport", to_json_text(busy),
       R"({"totalActiveSeconds":3600.0,"productivityScore":72,"deepWorkRatio":0.5,"averageSwitchesPerHour":12.0,)"
       R"("totalSwitches":12,"averageFocusSessionSecs":1800.0,"calmestHour":9,"mostDistractedHour":0,"hourlySeconds":)" +
           [] {
             // The hourlySeconds array: 3600.0 at index 9 and 0.0 elsewhere, which hours() cannot
             // give because it repeats a single value. The lambda is called on the spot, so its
             // string joins the surrounding text.
             std::string out = "[";
             for (int i = 0; i < 24; ++i) out += std::string(i ? "," : "") + (i == 9 ? "3600.0" : "0.0");
             return out + "]";
           }() +
           ",\"switchesByHour\":" +
           [] {
             // The same shape for switchesByHour, but these are integer counts, so 12 and 0 stand
             // without a decimal part. Writing them as doubles would give 12.0 and fail.
             std::string out = "[";
             for (int i = 0; i < 24; ++i) out += std::string(i ? "," : "") + (i == 9 ? "12" : "0");
             return out + "]";
           }() +
           ",\"hourlyAppSeconds\":{\"exe:zed\":" + nine + ",\"__other__\":" + nine + ",\"exe:alpha\":" +
           hours("0.0") +
           R"(},"topApps":[{"canonicalId":"exe:zed","name":"Zed","seconds":1800.0,"sessionCount":2}],)"
           R"("deepWorkSessions":[{"startTime":1700000000.0,"endTime":1700001800.0,"durationSecs":1800.0,"primaryAppName":"Zed"}],)"
           R"("previousProductivityScore":80,"productivityScoreDelta":-8})"},
      {"StorageCounters",
       to_json_text(StorageCounters{.snapshot_count = 10,
                                    .visible_snapshot_count = 9,
                                    .total_database_bytes = 4096,
                                    .live_database_bytes = 2048,
                                    .freelist_ratio = 0.5,
                                    .data_root_path = "/home/u/Vantrel Data/\u00e9",
                                    .storage_cap_gb = std::nullopt,
                                    .breakdown = {1, 2, 3, 4, 5, 6, 7}}),
       "{\"snapshotCount\":10,\"visibleSnapshotCount\":9,\"totalDatabaseBytes\":4096,\"liveDatabaseBytes\":2048,"
       "\"freelistRatio\":0.5,\"dataRootPath\":\"/home/u/Vantrel Data/\u00e9\",\"storageCapGb\":null,"
       "\"breakdown\":{\"momentsBytes\":1,\"thumbnailsBytes\":2,\"voiceNotesBytes\":3,\"searchAndIndexBytes\":4,"
       "\"reclaimableBytes\":5,\"recoveryCopiesBytes\":6,\"logsBytes\":7}}"},
      {"StorageCounters with a cap",
       to_json_text(StorageCounters{.freelist_ratio = kNaN, .storage_cap_gb = 4294967295u}),
       R"({"snapshotCount":0,"visibleSnapshotCount":0,"totalDatabaseBytes":0,"liveDatabaseBytes":0,"freelistRatio":null,)"
       R"("dataRootPath":"","storageCapGb":4294967295,"breakdown":{"momentsBytes":0,"thumbnailsBytes":0,)"
       R"("voiceNotesBytes":0,"searchAndIndexBytes":0,"reclaimableBytes":0,"recoveryCopiesBytes":0,"logsBytes":0}})"},
      {"RetentionPreview", to_json_text(RetentionPreview{30, 120, 7}),
       R"({"retentionDays":30,"snapshotCount":120,"appUsageCount":7})"},
      {"BackupExportResult",
       to_json_text(BackupExportResult{"Exported 12 moment(s) to /b/Vantrel_Backup_1700000000.vantrelbackup", 12,
                                       "/b/Vantrel_Backup_1700000000.vantrelbackup",
                                       "/b/Vantrel_Backup_1700000000.vantrelkey"}),
       R"({"message":"Exported 12 moment(s) to /b/Vantrel_Backup_1700000000.vantrelbackup","segmentCount":12,)"
       R"("backupPath":"/b/Vantrel_Backup_1700000000.vantrelbackup","keyPath":"/b/Vantrel_Backup_1700000000.vantrelkey"})"},
      {"AppLockUnlockResult",
       to_json_text(AppLockUnlockResult{false, 0, 300, true,
                                        "Maximum passcode attempts reached. Reset required to erase history and start fresh."}),
       R"({"unlocked":false,"remainingAttempts":0,"lockoutRemainingSecs":300,"nuclearResetRequired":true,)"
       R"("error":"Maximum passcode attempts reached. Reset required to erase history and start fresh."})"},
      {"AppLockUnlockResult unlocked", to_json_text(AppLockUnlockResult{true, 5, 0, false, std::nullopt}),
       R"({"unlocked":true,"remainingAttempts":5,"lockoutRemainingSecs":0,"nuclearResetRequired":false,"error":null})"},
      {"BiometricUnlockResult", to_json_text(BiometricUnlockResult{false, "Authentication cancelled."}),
       R"({"unlocked":false,"error":"Authentication cancelled."})"},
      {"VoiceNoteRecordingResult", to_json_text(VoiceNoteRecordingResult{9, "note-9.vtaudio", 12.0, std::nullopt}),
       R"({"noteId":9,"audioFilename":"note-9.vtaudio","durationSecs":12.0,"transcription":null})"},
      {"SpeechModelStatusEntry",
       to_json_text(SpeechModelStatusEntry{"parakeet-ultra", "Parakeet Ultra", "d", "25 languages \u00b7 ~600 MB", true,
                                           false}),
       "{\"id\":\"parakeet-ultra\",\"name\":\"Parakeet Ultra\",\"detail\":\"d\",\"summary\":\"25 languages \u00b7 ~600 "
       "MB\",\"installed\":true,\"selected\":false}"},
      {"UpdateCheckResult",
       to_json_text(updater::UpdateCheckResult{.status = updater::UpdateStatusKind::Available,
                                               .current_version = "2.3.2",
                                               .latest_version = "2.4.0",
                                               .channel_label = "AppImage",
                                               .can_self_update = true,
                                               .message = "Version 2.4.0 is available.",
                                               .download_url = "https://updates.vantrel.test/v.AppImage",
                                               .release_notes = "Fixes:\n\u2022 one",
                                               .size_bytes = 18446744073709551615u,
                                               .verified_signature = true}),
       R"({"status":"available","currentVersion":"2.3.2","latestVersion":"2.4.0","channelLabel":"AppImage",)"
       R"("canSelfUpdate":true,"message":"Version 2.4.0 is available.","downloadUrl":"https://updates.vantrel.test/v.AppImage",)"
       "\"releaseNotes\":\"Fixes:\\n\u2022 one\",\"sizeBytes\":18446744073709551615,\"verifiedSignature\":true}"},
      {"UpdateCheckResult offline",
       to_json_text(updater::UpdateCheckResult{.status = updater::UpdateStatusKind::Offline, .message = "Offline."}),
       R"({"status":"offline","currentVersion":"","latestVersion":null,"channelLabel":"","canSelfUpdate":false,)"
       R"("message":"Offline.","downloadUrl":null,"releaseNotes":null,"sizeBytes":null,"verifiedSignature":false})"},
      {"UpdateCheckResult not cached", to_json_text(std::optional<updater::UpdateCheckResult>{}), "null"},
      {"UpdateInstallResult", updater::update_install_result_to_json({true, true, "2.4.0", "/tmp/v.AppImage", {}, "ok"}),
       R"({"applied":true,"shouldExit":true,"version":"2.4.0","downloadedPath":"/tmp/v.AppImage","installCommand":null,"message":"ok"})"},
      {"RuntimeContractSnapshot", to_json_text(snapshot),
       R"({"appVersion":"2.3.2","schemaVersion":13,"backupFormatVersion":7,"semanticModelId":"vantrel-lexical-small",)"
       R"("semanticBudgetBytes":268435456,"platform":"linux/x86_64","installChannel":"Linux package","databaseGeneration":4,)"
       R"("recordingState":"paused","recordingBlocker":"Paused until 10:30","recordingBlockerKind":"other",)"
       R"("onboardingComplete":true,"appLockEnabled":true,"appLockLocked":false,"appLockMethod":"passcode",)"
       R"("appLockConfigError":null,"appLockFailedAttempts":2,"appLockLockoutUntilUnix":1700000000,)"
       R"("biometricAvailable":false,"databaseRecoveryMode":null,"databaseRecoveryReason":null,"hasInternalBattery":true,)"
       R"("batterySaverBannerVisible":false,"updateAvailableVersion":"2.4.0","lastUpdateCheckedUnix":null,)"
       R"("attribution":{"capability":"unavailable","unavailableReason":"no X11 display"},)"
       R"("semanticModelReady":false,"smokeTestMode":false})"},
      {"TimedPauseState active", to_json_text(TimedPauseState{true, 1700000000, 1700003600, false}),
       R"({"active":true,"pausedAtUnix":1700000000,"resumesAtUnix":1700003600,"corruptedFailClosed":false})"},
      {"TimedPauseState inactive", to_json_text(TimedPauseState{false, std::nullopt, std::nullopt, true}),
       R"({"active":false,"pausedAtUnix":null,"resumesAtUnix":null,"corruptedFailClosed":true})"},
      {"frame-captured payload",
       frame_captured_payload([] {
         // Only these three fields are set. The embedded frame is the same row as in the first
         // entry, so the payload must contain kAttributedFrame unchanged; an event and a query
         // answer then show the UI one form of a frame. The id and file name appear twice in the
         // result, beside the frame and within it.
         archive::SavedKeyframeReceipt receipt;
         receipt.snapshot_id = 7;
         receipt.filename = "1700000000_000007.webp";
         receipt.frame_summary = attributed_frame();
         return receipt;
       }()),
       std::string(R"({"snapshotId":7,"filename":"1700000000_000007.webp","frame":)") + kAttributedFrame + "}"},
      {"runtime-state-changed payload", empty_payload(), "{}"},
      {"screen lock payload", screen_lock_payload(true), R"({"screenLocked":true})"},
      {"ocr-indexed payload", ocr_indexed_payload(103), R"({"snapshotId":103})"},
      {"open-modal payload", open_modal_payload("settings-updates"), R"({"modal":"settings-updates"})"},
      {"shortcut payload", shortcut_payload("QuickNote"), R"({"action":"QuickNote"})"},
      {"protected-history reset phases", [] {
         // Joins the phase names into one string so that a single entry covers all the phases
         // listed. The list is kept by hand: a phase added to the enum is not checked until it is
         // added here and to the expected text.
         std::string names;
         for (const auto phase : {ProtectedHistoryResetPhase::Preparing, ProtectedHistoryResetPhase::Draining,
                                  ProtectedHistoryResetPhase::ErasingArchive, ProtectedHistoryResetPhase::ErasingFiles,
                                  ProtectedHistoryResetPhase::RemovingCredentials,
                                  ProtectedHistoryResetPhase::CompletedAwaitingContinue}) {
           // An empty result marks the first name, which gets no space before it.
           names += std::string(names.empty() ? "" : " ") + std::string(protected_history_reset_phase_name(phase));
         }
         return names;
       }(),
       "Preparing Draining ErasingArchive ErasingFiles RemovingCredentials CompletedAwaitingContinue"},
  };
}

TEST(RecordWriters, EveryRecordMatchesItsGoldenText) {
  // An expectation rather than an assertion, so one run reports each record that differs, by name,
  // instead of stopping at the first.
  for (const Golden& g : golden_records()) EXPECT_EQ(g.written, g.expected) << g.record;
}

// The page's mock host answers these commands too; the UI's unit tests compare its records with
// the ones written here, kept in the UI's fixture, so the two cannot drift apart unseen.
std::string program_records_fixture() {
  // Written texts by record name, for lookup by the command table below.
  std::map<std::string, std::string> written;
  // The reference is not const so that the text can be moved out; the table is a temporary that
  // lives as long as the loop. If two entries had the same name, emplace would keep the first and
  // drop the second without a word, so names have to stay unique.
  for (Golden& g : golden_records()) written.emplace(g.record, std::move(g.written));
  // For commands that answer with a list while the table holds a single record: the text is put
  // between brackets. The at() call throws when no entry has that name, so a renamed or removed
  // record fails the fixture test instead of leaving a gap.
  const auto list = [&](const char* record) { return "[" + written.at(record) + "]"; };
  // A sorted map, so the fixture's order follows the command names and not the order of these
  // lines. Commands may share a record, as the two find_frame ones do. Whether list() is needed
  // depends on the entry and not on its name: ExcludableAppEntry is already written as a vector of
  // two and would be nested twice if wrapped, while LabelSummary is a single object.
  const std::map<std::string, std::string> by_command{
      {"check_for_updates", written.at("UpdateCheckResult")},
      {"export_backup", written.at("BackupExportResult")},
      {"find_frame_by_filename", written.at("FrameLookupResult")},
      {"find_frame_for_timestamp", written.at("FrameLookupResult")},
      {"get_activity_insights", written.at("ActivityInsightsReport")},
      {"get_runtime_contract_snapshot", written.at("RuntimeContractSnapshot")},
      {"get_snapshot_deletion_impact", written.at("SnapshotDeletionImpact")},
      {"get_storage_counters", written.at("StorageCounters")},
      {"get_temporal_context", written.at("TemporalContext")},
      {"get_timed_pause_state", written.at("TimedPauseState active")},
      {"install_verified_update", written.at("UpdateInstallResult")},
      {"list_app_exclusions", written.at("AppExclusionEntry list")},
      {"list_captured_apps", list("CapturedAppSummary")},
      {"list_excludable_apps", written.at("ExcludableAppEntry")},
      {"list_labels", list("LabelSummary")},
      {"list_notes", "[" + written.at("NoteSummary voice") + "," + written.at("NoteSummary typed") + "]"},
      // The whole catalogue as a fresh data root lists it: nothing installed, the default chosen.
      {"list_speech_models_status",
       to_json_text(build_speech_model_catalogue("/nonexistent/models/speech", speech::SpeechModelId::ParakeetUltra))},
      {"list_timeline_window", written.at("TimelineWindow")},
      {"preview_retention_cleanup", written.at("RetentionPreview")},
      {"search_timeline", written.at("SearchResults")},
      {"stop_voice_recording", written.at("VoiceNoteRecordingResult")},
      {"unlock_with_biometrics", written.at("BiometricUnlockResult")},
      {"verify_app_lock_passcode", written.at("AppLockUnlockResult")},
  };
  // These two characters are what the size test in the loop counts on; a longer opening would put
  // a comma before the first entry.
  std::string out = "{\n";
  for (const auto& [command, record] : by_command) {
    // With only the opening in place the size is 2 and no separator is added; after one entry it
    // is larger, and a comma and line break come first. Each command thus has a line to itself,
    // which keeps differences readable. Names are quoted without escaping, which holds as long as
    // they are plain identifiers.
    out += std::string(out.size() > 2 ? ",\n" : "") + "\"" + command + "\": " + record;
  }
  // The text ends in a newline, and the fixture file must too.
  return out + "\n}\n";
}

TEST(RecordWriters, TheUiFixtureHoldsTheseRecords) {
  // Binary mode keeps line ends as they are on disk, since the comparison is byte for byte.
  std::ifstream file(VANTREL_UI_RECORDS_FIXTURE, std::ios::binary);
  // Stops here when the file cannot be opened; going on would report the missing file as a
  // difference in content.
  ASSERT_TRUE(file) << "cannot read " << VANTREL_UI_RECORDS_FIXTURE;
  std::ostringstream text;
  text << file.rdbuf();
  // Spacing, key order and the final newline all count, so running a JSON formatter over the
  // fixture breaks this test even though the data stays equal.
  EXPECT_EQ(text.str(), program_records_fixture()) << "write the expected text into " << VANTREL_UI_RECORDS_FIXTURE;
}

// Values that are not records, as commands that answer with a flag, a number, a string or a list
// of strings need them. The extremes of the integer types are here because they are the first to
// suffer from a detour through a double or the wrong signedness.
TEST(RecordWriters, PlainAnswersAndListsOfThem) {
  EXPECT_EQ(to_json_text(Nothing{}), "null");
  EXPECT_EQ(to_json_text(true), "true");
  // Written as a subtraction because 9223372036854775808 does not fit a signed 64-bit literal
  // before the minus is applied.
  EXPECT_EQ(to_json_text(std::int64_t{-9223372036854775807 - 1}), "-9223372036854775808");
  EXPECT_EQ(to_json_text(std::uint64_t{18446744073709551615u}), "18446744073709551615");
  // A whole number held in a double keeps its .0, so its text differs from that of an integer with
  // the same value.
  EXPECT_EQ(to_json_text(1700000000.0), "1700000000.0");
  EXPECT_EQ(to_json_text(std::optional<std::string>{}), "null");
  // A present optional is written as the bare value, with no wrapper, and the slash in audio/wav
  // stays unescaped.
  EXPECT_EQ(to_json_text(std::optional<std::string>{"data:audio/wav;base64,AA=="}), R"("data:audio/wav;base64,AA==")");
  // Brackets inside a string pass through untouched, the accented letter stays raw and the
  // carriage return becomes its short escape.
  EXPECT_EQ(to_json_text(std::vector<std::string>{"[INFO] a", "b\u00e9\r"}), "[\"[INFO] a\",\"b\u00e9\\r\"]");
  // An empty list is [], unlike the empty optional above, which is null; the UI can go through the
  // one without a check but not the other.
  EXPECT_EQ(to_json_text(std::vector<std::string>{}), "[]");
}

}  // namespace
}  // namespace vantrel::records
