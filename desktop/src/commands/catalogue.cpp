/*
 * Builds the table that maps command names to handlers, each of which reads its parameters and
 * answers through a Responder. Synchronous bodies run on the receiving thread. Asynchronous
 * commands pass a lock check and a start step there, then run their work on the pool and have the
 * answer posted to the UI thread. An operation that is not bound still gets a row, which answers
 * that it is not available, and its name is added to the unbound list.
 */
#include "vantrel/commands/catalogue.hpp"

#include <memory>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

namespace vantrel::commands {
namespace {

// What the layer itself does while the app lock is engaged, before any work.
enum class LockRule {
  Body,     // nothing: the body decides
  // Tested before the start step, so while the lock is engaged this answer comes ahead of
  // missing-path and not-available answers.
  Refused,  // answers "App Lock is active"
};

// How an asynchronous command goes on once its parameters are read: an answer at once, or the
// work that its task runs on the pool, returning the answer.
struct Start {
  // When set, `work` is left empty and is not called.
  std::optional<CommandAnswer> now;
  // Must be set when `now` is empty, since the task calls it without a test. It runs after the
  // handler has returned, so it has to own what it captures.
  std::function<CommandAnswer()> work;
};
Start answer_now(CommandAnswer answer) { return Start{std::move(answer), {}}; }

// Steps 5 to 7 of an asynchronous command: the work on the pool, its answer posted to the UI
// thread; a task that did not finish answers its failure prefix and the pool's description.
void run_task(const CatalogueServices& services, Responder responder, std::string task, std::string prefix,
              std::function<CommandAnswer()> work) {
  // Both callbacks of the task need the same responder: one answers, the other reports a failure.
  // Shared ownership keeps it alive until the posted closure has run on the UI thread.
  auto shared = std::make_shared<Responder>(std::move(responder));
  // The closures below capture this by value, which copies the poster itself and not the
  // reference, so a queued task does not depend on the services object for it.
  const UiPoster& post = services.post_to_ui;
  services.pool->submit(BlockingTask{
      std::move(task),
      [shared, post, work = std::move(work)] {
        // If the work throws, the post below is skipped and the pool calls the other callback. For
        // export_backup throwing "disk full", the UI gets "Backup export task failed: task
        // export_backup_blocking ended by an unhandled failure: disk full".
        CommandAnswer answer = work();
        post([shared, answer = std::move(answer)]() mutable { shared->answer(std::move(answer)); });
      },
      [shared, post, prefix = std::move(prefix)](std::string description) {
        // The pool calls this on a worker after an exception, or on the thread that called submit
        // or shutdown after a cancellation. Posting brings the failure to the UI thread in each
        // case.
        post([shared, text = prefix + description]() mutable { shared->fail(std::move(text)); });
      }});
}

// Declares the rows into the catalogue. The handlers share the services, which live as long as
// the table does.
class Rows {
 public:
  Rows(CommandCatalogue& catalogue, std::shared_ptr<const CatalogueServices> services)
      : catalogue_(catalogue), services_(std::move(services)) {}

  // A synchronous command running `body` on the receiving thread.
  template <class Body, class... Types>
  void sync(std::string_view name, const Body& body, Param<Types>... params) {
    const std::string command(name);
    // Decided once, at declaration: an empty operation gets the fallback row with the same
    // parameter information, so the command can still be looked up.
    if (!body) return not_available(command, params...);
    catalogue_.table.add(command, CommandKind::Synchronous, synchronous_command(body, params...),
                         parameter_info(params...));
  }

  // A synchronous command whose body, run on the receiving thread, answers later through the
  // answer it is handed last: a dialog's response, while the thread goes on with other work.
  template <class T, class Body, class... Types>
  void sync_later(std::string_view name, const Body& body, Param<Types>... params) {
    const std::string command(name);
    if (!body) return not_available(command, params...);
    catalogue_.table.add(
        command, CommandKind::Synchronous,
        with_parameters(
            [body](AppHandle, Responder& responder, auto&&... values) {
              // The handler returns before there is an answer, and the responder it was lent by
              // reference cannot be relied on after that. The callback keeps the moved responder
              // alive until the outcome arrives.
              auto pending = std::make_shared<Responder>(std::move(responder));
              // The callback comes after all the read values, so a body for this kind of row must
              // take Later<T> as its last argument. T is named by the row because the body does
              // not reveal it to the template.
              body(std::move(values)..., Later<T>([pending](CommandResult<T> outcome) {
                     pending->answer(encode_outcome(pending->command(), outcome));
                   }));
            },
            params...),
        parameter_info(params...));
  }

  // An asynchronous command whose task runs `body` on the pool.
  template <class Body, class... Types>
  void async(std::string_view name, std::string_view failure_prefix, LockRule lock, const Body& body,
             Param<Types>... params) {
    const std::string command(name);
    // The bound flag is passed separately because the operation is hidden inside the start
    // closure, where `started` cannot test it.
    started(
        command, failure_prefix, lock, static_cast<bool>(body),
        [command, body](AppHandle app, auto&&... values) {
          // The row exists even when the operation is empty, so this test at call time is what
          // stops an empty body from being queued.
          if (!body) return answer_now({false, not_available_text(command)});
          // The values are moved into the closure because the task runs after the handler's own
          // arguments are gone. The closure is not mutable, so the body sees them as const.
          return Start{std::nullopt, [command, body, app, ... values = std::move(values)] {
                         return encode_outcome(command, call_body(body, app, values...));
                       }};
        },
        params...);
  }

  // An asynchronous command whose `start` decides, on the receiving thread, between an answer
  // at once and the work of its task.
  template <class StartFn, class... Types>
  void started(const std::string& command, std::string_view failure_prefix, LockRule lock, bool bound, StartFn start,
               Param<Types>... params) {
    // Only records the name; the row is added either way, and the start step has to answer for the
    // missing operation.
    if (!bound) catalogue_.unbound.push_back(command);
    catalogue_.table.add(
        command, CommandKind::Asynchronous,
        with_parameters(
            [services = services_, command, prefix = std::string(failure_prefix), lock, start](
                AppHandle app, Responder& responder, auto&&... values) {
              // The lock state is asked for on each call, not at declaration, so engaging the lock
              // affects the next command. With the Body rule it is not asked for here at all.
              if (lock == LockRule::Refused && services->app_locked()) {
                return responder.fail(std::string(kAppLockActive));
              }
              // Runs on the receiving thread, so a start step should only check and capture;
              // anything slow belongs in the work it returns.
              Start next = start(app, std::move(values)...);
              // An immediate answer goes out from this thread and uses neither the pool nor the UI
              // poster.
              if (next.now) return responder.answer(std::move(*next.now));
              // The suffix shows up in failure texts: a cancelled verify_backup_archive answers
              // "Backup verify task failed: task verify_backup_archive_blocking was cancelled".
              run_task(*services, std::move(responder), command + "_blocking", prefix, std::move(next.work));
            },
            params...),
        parameter_info(params...));
  }

  // Lets a row copy a service into its own start step, as prefetch_thumbnails does with the lock
  // query.
  [[nodiscard]] const CatalogueServices& services() const { return *services_; }

 private:
  // A declared synchronous command whose body has not been bound.
  template <class... Types>
  void not_available(const std::string& command, Param<Types>... params) {
    // Listing the name lets the caller of the builder see which commands have no body, while the
    // row below still gives callers a definite failure text.
    catalogue_.unbound.push_back(command);
    catalogue_.table.add(command, CommandKind::Synchronous,
                         with_parameters([command](AppHandle, Responder& responder,
                                                   auto&&...) { responder.fail(not_available_text(command)); },
                                         params...),
                         parameter_info(params...));
  }

  // Used only while rows are being declared. The closures made here capture bodies, names and
  // services but not this object, so it may end with the build.
  CommandCatalogue& catalogue_;
  std::shared_ptr<const CatalogueServices> services_;
};

// Bodies that do a little more than forward.

// The unlock always answers its record; only an unlock changes the tray.
Op<records::BiometricUnlockResult(AppHandle)> refreshing_tray_on_unlock(Op<records::BiometricUnlockResult(AppHandle)> body,
                                                                         Op<void(AppHandle)> refresh_tray) {
  // Emptiness has to be passed on: a wrapper around an empty body would itself test as bound, and
  // the row would then call an operation that is not there.
  if (!body) return {};
  return [body, refresh_tray](AppHandle app) {
    auto result = body(app);
    // The tray is refreshed before the record is returned, so it is up to date when the answer
    // goes out. A missing refresh operation is skipped and does not affect the unlock.
    if (result.unlocked && refresh_tray) refresh_tray(app);
    return result;
  };
}

// The newest page when "tail" is true (the offset unused), else the page at the offset; no
// filter reads as the empty filter.
Op<CommandResult<archive::TimelinePage>(std::uint64_t, std::uint64_t, const Filter&, std::optional<bool>)>
timeline_window_choice(const CommandOperations& ops) {
  // Which of the two is needed is known only per call, so if either is missing the whole command
  // counts as unbound.
  if (!ops.list_timeline_window || !ops.list_timeline_window_tail) return {};
  return [window = ops.list_timeline_window, tail_window = ops.list_timeline_window_tail](
             std::uint64_t offset, std::uint64_t limit, const Filter& filter, std::optional<bool> tail) {
    const archive::TimelineFilterSpec spec = filter.value_or(archive::TimelineFilterSpec{});
    // With offset 40 and limit 20, a true tail calls tail_window(20, spec) and drops the 40; a
    // false or absent tail calls window(40, 20, spec).
    return tail.value_or(false) ? tail_window(limit, spec) : window(offset, limit, spec);
  };
}

// These bodies run on the receiving thread, so each holds it until it returns. Values reach an
// operation by position, so the readers must stand in the order of its arguments; two swapped Text
// readers, as in save_text_note, would still compile and put each text in the other's place.
void declare_synchronous(Rows& rows, const CommandOperations& ops) {
  using namespace args;
  rows.sync("get_runtime_contract_snapshot", ops.get_runtime_contract_snapshot);
  rows.sync("toggle_recording_pause", ops.toggle_recording_pause);
  rows.sync("set_onboarding_complete", ops.set_onboarding_complete, param<Boolean>("complete"));
  rows.sync("get_settings_state", ops.get_settings_state);
  rows.sync("update_recording_settings", ops.update_recording_settings,
            param<Record<shell::RecordingSettingsPatch, &shell::read_recording_settings_patch, "patch">>("patch"));
  rows.sync("get_timed_pause_state", ops.get_timed_pause_state);
  rows.sync("start_timed_pause", ops.start_timed_pause, param<UInt32>("minutes"));
  rows.sync("extend_timed_pause", ops.extend_timed_pause, param<UInt32>("extraMinutes"));
  rows.sync("cancel_timed_pause", ops.cancel_timed_pause);

  rows.sync("lock_app_now", ops.lock_app_now);
  rows.sync("enable_app_lock_biometric", ops.enable_app_lock_biometric);
  // The wrapper is built here, once; if the unlock is unbound it yields an empty operation and the
  // row falls back to not available.
  rows.sync("unlock_with_biometrics", refreshing_tray_on_unlock(ops.unlock_with_biometrics, ops.refresh_tray));
  rows.sync("retry_open_archive", ops.retry_open_archive);

  rows.sync("delete_snapshot", ops.delete_snapshot, param<Text>("filename"));
  rows.sync("get_snapshot_deletion_impact", ops.get_snapshot_deletion_impact, param<Text>("filename"));
  rows.sync("get_frame_ocr_text", ops.get_frame_ocr_text, param<Text>("filename"));
  rows.sync("list_labels", ops.list_labels, param<TimelineFilter>("filter"));
  rows.sync("create_label", ops.create_label, param<Text>("name"), param<Text>("color"));
  rows.sync("update_label", ops.update_label, param<Int64>("labelId"), param<Text>("name"), param<Text>("color"));
  rows.sync("delete_label", ops.delete_label, param<Int64>("labelId"));
  rows.sync("assign_label", ops.assign_label, param<Text>("filename"), param<Int64>("labelId"));
  rows.sync("unassign_label", ops.unassign_label, param<Text>("filename"), param<Int64>("labelId"));
  // The reader fills in the default, so a call without a limit reaches the operation as 200.
  rows.sync("list_notes", ops.list_notes, param<WithDefault<OptionalUInt64, std::uint64_t{200}>>("limit"));
  rows.sync("save_text_note", ops.save_text_note, param<Text>("filename"), param<Text>("text"));
  rows.sync("update_note_text", ops.update_note_text, param<Int64>("noteId"), param<Text>("text"));
  rows.sync("delete_note", ops.delete_note, param<Int64>("noteId"));

  rows.sync("list_app_exclusions", ops.list_app_exclusions);
  rows.sync("add_app_exclusion", ops.add_app_exclusion, param<Text>("canonicalId"));
  rows.sync("remove_app_exclusion", ops.remove_app_exclusion, param<Text>("canonicalId"));
  rows.sync("clear_all_app_exclusions", ops.clear_all_app_exclusions);
  rows.sync("set_timed_app_exclusion", ops.set_timed_app_exclusion, param<Text>("canonicalId"),
            param<Text>("displayName"), param<UInt32>("durationMinutes"));
  rows.sync("extend_timed_app_exclusion", ops.extend_timed_app_exclusion, param<Text>("canonicalId"),
            param<UInt32>("extraMinutes"));

  rows.sync("preview_backup_count", ops.preview_backup_count, param<OptionalNumber>("rangeStart"),
            param<OptionalNumber>("rangeEnd"));
  // The answer waits for the dialog, so the thread is not held meanwhile. The type argument is the
  // value carried by the outcome, an optional text, which leaves room for no choice apart from an
  // error.
  rows.sync_later<std::optional<std::string>>("pick_folder", ops.pick_folder, param<OptionalText>("title"));
  rows.sync_later<std::optional<std::string>>("pick_backup_file", ops.pick_backup_file);
  rows.sync_later<std::optional<std::string>>("pick_key_file", ops.pick_key_file);
  rows.sync("read_recent_logs", ops.read_recent_logs,
            param<WithDefault<OptionalUInt64, std::uint64_t{120}>>("maxLines"));
  rows.sync("clear_all_logs", ops.clear_all_logs);
  rows.sync("open_current_log", ops.open_current_log);
  rows.sync("open_logs_folder", ops.open_logs_folder);
  rows.sync("open_data_folder", ops.open_data_folder);
  rows.sync("open_external_link", ops.open_external_link, param<Text>("url"));

  rows.sync("list_speech_models_status", ops.list_speech_models_status);
  rows.sync("remove_speech_model", ops.remove_speech_model, param<ModelId>("modelId"));
  rows.sync("start_voice_recording", ops.start_voice_recording);
  rows.sync("cancel_voice_recording", ops.cancel_voice_recording);
  rows.sync("hide_main_window", ops.hide_main_window);
  rows.sync("get_cached_update_check", ops.get_cached_update_check);
  rows.sync("quit_app", ops.quit_app);
  rows.sync("finish_smoke_e2e", ops.finish_smoke_e2e, param<AnyJson>("report"));
}

// The text after each name is put before the pool's description when a task throws or is
// cancelled. An error that the operation returns as its outcome is encoded without it, and so is
// the lock refusal.
void declare_asynchronous(Rows& rows, const CommandOperations& ops) {
  using namespace args;
  // Rows with this rule reach their operation even while the app is locked, so any lock check for
  // them is up to the operation or the start step.
  constexpr LockRule body = LockRule::Body;
  constexpr LockRule refused = LockRule::Refused;

  // Slow work that would freeze the window on the receiving thread: the maintenance lock, a
  // passcode hash of many rounds, a whole archive copied and hashed, an exclusive operation.
  rows.async("preview_retention_cleanup", "Retention preview task failed: ", body, ops.preview_retention_cleanup,
             param<UInt32>("retentionDays"));
  // Has to keep the body rule: with the refused rule, the passcode could not be checked while the
  // lock is engaged.
  rows.async("verify_app_lock_passcode", "verify_app_lock_passcode task failed: ", body, ops.verify_app_lock_passcode,
             param<Text>("passcode"));
  rows.async("enable_app_lock_passcode", "enable_app_lock_passcode task failed: ", body, ops.enable_app_lock_passcode,
             param<Text>("passcode"));
  rows.async("disable_app_lock", "disable_app_lock task failed: ", body, ops.disable_app_lock,
             param<OptionalText>("passcode"));
  rows.async("execute_app_lock_nuclear_reset", "execute_app_lock_nuclear_reset task failed: ", body,
             ops.execute_app_lock_nuclear_reset, param<Text>("confirmation"));
  rows.async("repair_and_reset_archive", "repair_and_reset_archive task failed: ", body, ops.repair_and_reset_archive,
             param<Text>("confirmation"));

  rows.async("get_activity_insights", "Activity insights task failed: ", body, ops.get_activity_insights,
             param<OptionalText>("period"), param<OptionalNumber>("startUnix"), param<OptionalNumber>("endUnix"));
  rows.async("run_idle_maintenance", "Idle maintenance task failed: ", refused, ops.run_idle_maintenance);
  rows.async("export_backup", "Backup export task failed: ", refused, ops.export_backup,
             param<OptionalText>("destinationDir"), param<OptionalNumber>("rangeStart"),
             param<OptionalNumber>("rangeEnd"));
  rows.async("verify_backup_archive", "Backup verify task failed: ", refused, ops.verify_backup_archive,
             param<Text>("backupPath"), param<Text>("keyPath"));
  // Uses its own start step so that a missing path is answered at once, without queueing a task
  // that could only fail.
  rows.started(
      "restore_backup", "Backup restore task failed: ", refused, static_cast<bool>(ops.restore_backup),
      [restore = ops.restore_backup](AppHandle app, std::optional<std::string> backup, std::optional<std::string> key) {
        // An empty text passes: the restore itself refuses it.
        if (!backup) return answer_now({false, "Select a .vantrelbackup file to restore"});
        // The order sets which message wins: with both paths absent the answer asks for the backup
        // file, and a missing operation is reported only once both paths are given.
        if (!key) return answer_now({false, "Select a matching .vantrelkey file"});
        if (!restore) return answer_now({false, not_available_text("restore_backup")});
        // Both optionals are known to hold a value here, so the task can own plain strings.
        return Start{std::nullopt, [restore, app, backup = std::move(*backup), key = std::move(*key)] {
                       return encode_outcome("restore_backup", restore(app, backup, key));
                     }};
      },
      param<OptionalText>("backupPath"), param<OptionalText>("keyPath"));
  rows.async("get_storage_counters", "Storage counters task failed: ", body, ops.get_storage_counters);
  // The readers follow the argument order of timeline_window_choice: offset, limit, filter, tail.
  // The offset is still declared as a plain UInt64, though a tail request ignores it.
  rows.async("list_timeline_window", "Timeline window task failed: ", body, timeline_window_choice(ops),
             param<UInt64>("offset"), param<UInt64>("limit"), param<TimelineFilter>("filter"),
             param<OptionalBoolean>("tail"));
  rows.async("list_captured_apps", "Captured apps task failed: ", body, ops.list_captured_apps,
             param<TimelineFilter>("filter"));
  rows.async("search_timeline", "Timeline search task failed: ", body, ops.search_timeline, param<Text>("query"),
             param<Text>("mode"), param<UInt64>("limit"), param<TimelineFilter>("filter"));
  // Keeps the body rule because its locked answer is a success carrying 0; the refused rule would
  // turn the same call into a failure before the start step ran.
  rows.started(
      "prefetch_thumbnails", "Prefetch thumbnails task failed: ", body, static_cast<bool>(ops.prefetch_thumbnails),
      [prefetch = ops.prefetch_thumbnails, locked = rows.services().app_locked](AppHandle,
                                                                                std::vector<std::string> names) {
        // Locked: nothing is read, and the UI is told no thumbnail was added.
        if (locked()) return answer_now({true, "0"});
        // Comes after the lock test, so an unbound prefetch also answers 0 while the app is
        // locked.
        if (!prefetch) return answer_now({false, not_available_text("prefetch_thumbnails")});
        return Start{std::nullopt, [prefetch, names = std::move(names)] {
                       return encode_value("prefetch_thumbnails", prefetch(names));
                     }};
      },
      param<TextList>("filenames"));
  rows.async("stop_voice_recording", "Voice recording finalize failed: ", body, ops.stop_voice_recording,
             param<OptionalText>("filename"), param<OptionalInt64>("replaceNoteId"));
  rows.async("copy_frame_image", "Copy frame image task failed: ", body, ops.copy_frame_image,
             param<Text>("filename"));
  rows.async("save_frame_image_as", "Save frame image task failed: ", body, ops.save_frame_image_as,
             param<Text>("filename"));
  rows.async("list_excludable_apps", "Excludable apps task failed: ", body, ops.list_excludable_apps);
  // Without windowSeconds the operation gets 1800.0, half an hour; the anchor has no default.
  rows.async("get_temporal_context", "Temporal context task failed: ", body, ops.get_temporal_context,
             param<Number>("anchorTimestamp"), param<WithDefault<OptionalNumber, 1800.0>>("windowSeconds"),
             param<TimelineFilter>("filter"));
  rows.async("find_frame_for_timestamp", "Frame timestamp lookup failed: ", body, ops.find_frame_for_timestamp,
             param<Number>("targetUnix"), param<TimelineFilter>("filter"));
  rows.async("find_frame_by_filename", "Frame filename lookup failed: ", body, ops.find_frame_by_filename,
             param<Text>("filename"), param<TimelineFilter>("filter"));
  rows.async("read_voice_note_wav_data_uri", "Voice note playback load failed: ", body,
             ops.read_voice_note_wav_data_uri, param<Int64>("noteId"));
  rows.async("apply_retention_cleanup", "Retention cleanup task failed: ", body, ops.apply_retention_cleanup,
             param<UInt32>("retentionDays"));
  rows.async("quick_clean_history", "Quick clean task failed: ", body, ops.quick_clean_history, param<Text>("scope"),
             param<OptionalNumber>("beforeUnix"));
  rows.async("move_archive_location", "Archive relocation task failed: ", body, ops.move_archive_location,
             param<Text>("destinationDir"));
  rows.async("use_default_archive_location", "Archive reset location task failed: ", body,
             ops.use_default_archive_location);
  // The download needs both operations, so the row counts as unbound if either one is missing.
  rows.started(
      "download_speech_model", "Model download task failed: ", refused,
      ops.download_speech_model && ops.speech_models_folder,
      [download = ops.download_speech_model, folder_of = ops.speech_models_folder](AppHandle,
                                                                                    speech::SpeechModelId model) {
        // Needed besides the flag above, which only records the name: without this test, an
        // unbound row would go on to call folder_of or queue an empty download.
        if (!download || !folder_of) return answer_now({false, not_available_text("download_speech_model")});
        // The folder is taken here, before the task starts, so a move of the data root that
        // starts later cannot change where this download lands.
        return Start{std::nullopt, [download, folder = folder_of(), model] {
                       return encode_outcome("download_speech_model", download(folder, model));
                     }};
      },
      param<ModelId>("modelId"));
  rows.async("check_for_updates", "Update check task failed: ", body, ops.check_for_updates);
  rows.async("install_verified_update", "Update installation task failed: ", body, ops.install_verified_update);
}

}  // namespace

CommandCatalogue build_command_catalogue(CatalogueServices services) {
  CommandCatalogue catalogue;
  // From here on the operations must be read through `shared`, since the argument has been moved
  // from. The asynchronous handlers keep copies of this pointer, so the services live as long as
  // those handlers do.
  auto shared = std::make_shared<const CatalogueServices>(std::move(services));
  Rows rows(catalogue, shared);
  declare_synchronous(rows, shared->operations);
  declare_asynchronous(rows, shared->operations);
  // The closures declared above hold no reference to this local catalogue, so it can be handed to
  // the caller by value.
  return catalogue;
}

std::string not_available_text(std::string_view command) {
  // Gives synchronous and asynchronous rows the same wording, such as "command delete_note is not
  // available in this build".
  return fmt::format("command {} is not available in this build", command);
}

}  // namespace vantrel::commands
