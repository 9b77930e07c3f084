#include "vantrel/shell/app_state.hpp"

#include <cstdlib>

#include "vantrel/common/files.hpp"
#include "vantrel/platform/audio_input.hpp"
#include "vantrel/platform/startup_registration.hpp"
#include "vantrel/shell/data_root.hpp"
#include "vantrel/shell/speech_model_commands.hpp"
#include "vantrel/speech/speech_engine.hpp"
#include "vantrel/updater/update_check.hpp"

namespace vantrel::shell {

namespace {
namespace fs = std::filesystem;

constexpr std::string_view kBootstrapTarget = "Bootstrap";
constexpr std::string_view kAppLockUnavailablePrefix = "App Lock configuration unavailable (locked fail-closed): ";

// A warning that must reach the log whatever its threshold: the threshold itself came from
// settings that may just have been lost. Start-up runs before any other thread logs.
void log_start_up_warning(FileLogger& logger, std::string_view text) {
  const int threshold = logger.threshold();
  logger.set_threshold(std::max(threshold, static_cast<int>(LogLevel::Warn)));
  (void)logger.write_log_line(static_cast<int>(LogLevel::Warn), kBootstrapTarget, text);
  logger.set_threshold(threshold);
}

}  // namespace

struct DesktopAppState::Parts {
  Clock* clock;
  fs::path data_root;
  DesktopSettings settings;
  ShellServices services;
  std::shared_ptr<FileLogger> logger;
  recording::RecordingGate gate;
  bool app_lock_engaged;
  std::optional<std::string> app_lock_error;
  std::shared_ptr<recording::TimedPauseStore> timed_pause;
  std::shared_ptr<recording::ExclusionRegistry> exclusions;
  std::optional<archive::ArchiveStore> archive;
  std::optional<ArchiveOpenFailure> archive_failure;
};

DesktopAppState::DesktopAppState(Parts parts)
    : clock(*parts.clock),
      data_root(std::move(parts.data_root)),
      attribution_capability{runtime::AttributionCapability::Kind::FullForegroundAndVisible, {}},
      settings(std::move(parts.settings)),
      secret_store(std::move(parts.services.secret_store)),
      biometric_verifier(std::move(parts.services.biometric_verifier)),
      logger(std::move(parts.logger)),
      recording_gate(std::move(parts.gate)),
      passcode_verifier(*secret_store, clock),
      app_lock_engaged(parts.app_lock_engaged),
      app_lock_configuration_error(std::move(parts.app_lock_error)),
      timed_pause(std::move(parts.timed_pause)),
      exclusions(std::move(parts.exclusions)),
      archive(std::move(parts.archive)),
      archive_failure(std::move(parts.archive_failure)),
      speech_engine(std::make_shared<speech::SpeechEngine>(
          speech_models_folder(data_root.get()),
          settings.read([](const DesktopSettings& s) { return s.speech_model; }))),
      media_cache(std::make_shared<MediaCache>()),
      voice_recorder(std::make_shared<speech::VoiceRecorder>(std::move(parts.services.audio_input))),
      storage_maintenance(std::make_shared<retention::StorageMaintenance>()),
      http_transport(std::move(parts.services.http_transport)) {}

std::shared_ptr<DesktopAppState> DesktopAppState::create(const fs::path& data_root, ShellServices services) {
  Clock& clock = *services.clock;
  // A folder that cannot be made fails the steps that need it, each with its own text.
  (void)create_private_folders(data_root);

  LoadedSettings loaded = load_settings_file(data_root, clock);
  loaded.settings.launch_at_login = platform::startup_registration_enabled(
      updater::program_to_start(updater::install_facts_of_this_process()).value_or(fs::path()));

  std::shared_ptr<FileLogger> logger;
  if (auto opened = FileLogger::open_log_file(data_root, parse_log_level(loaded.settings.log_level),
                                              kDefaultLogBudgetBytes, &clock)) {
    logger = std::move(*opened);
    (void)logger->write_log_line(static_cast<int>(LogLevel::Info), kBootstrapTarget,
                                 "Vantrel Desktop session initialized");
    if (loaded.warning) log_start_up_warning(*logger, *loaded.warning);
  }

  recording::RecordingGate gate = recording::new_recording_gate();

  const auto app_lock = load_app_lock_configuration(AppLockStore{*services.secret_store, kAppLockIterations});
  const bool engaged = !app_lock || app_lock->method != AppLockMethod::Disabled;
  std::optional<std::string> app_lock_error;
  if (!app_lock) app_lock_error = std::string(kAppLockUnavailablePrefix) + app_lock.error().display();

  auto timed_pause = recording::load_timed_pause(data_root / recording::kTimedPauseFileName);
  auto exclusions = recording::new_exclusion_registry();
  for (const std::string& id : loaded.settings.permanent_exclusions) exclusions->add_exclusion(id);

  std::optional<archive::ArchiveStore> store;
  std::optional<ArchiveOpenFailure> failure;
  if (auto opened = open_or_create_archive(data_root, *services.secret_store, clock)) {
    store = std::move(*opened);
  } else {
    failure = diagnose_archive_open_failure(data_root / kArchiveFileName, *services.secret_store, clock);
    if (!failure) failure = ArchiveOpenFailure{DatabaseRecoveryMode::StandardRecovery, opened.error()};
  }

  (void)gate.apply_bootstrap_state(clock.unix_seconds_whole(),
                                   {store.has_value(), loaded.settings.onboarding_complete}, *timed_pause);

  // Without an open archive there are no semantic services, and a loaded embedder is let go.
  semantic::SharedSemanticEmbedder embedder = semantic::load_semantic_embedder(semantic::model_directories(data_root));
  const bool model_loaded = embedder != nullptr;
  std::optional<archive::ArchiveStore> semantic_archive = store;

  auto state = std::shared_ptr<DesktopAppState>(new DesktopAppState(Parts{
      &clock, data_root, std::move(loaded.settings), std::move(services), std::move(logger), std::move(gate), engaged,
      std::move(app_lock_error), std::move(timed_pause), std::move(exclusions), std::move(store), std::move(failure)}));
  state->semantic_model_loaded = model_loaded;
  if (semantic_archive) semantic::install_semantic_services(state->semantic, std::move(*semantic_archive), std::move(embedder));
  return state;
}

void DesktopAppState::log(LogLevel level, std::string_view target, std::string_view text) const {
  if (logger) (void)logger->write_log_line(static_cast<int>(level), target, text);
}

Result<std::shared_ptr<DesktopAppState>, std::string> bootstrap_desktop_state() {
  auto root = choose_data_root();
  if (!root) return fail(root.error());
  // A program already on this data root is its archive's one writer: this start goes no further
  // (another IPC scope, or a runtime folder it could not trust, let it past the hand-off).
  if (auto probe = archive::DataRootLock::acquire(*root / kArchiveFileName);
      !probe && probe.error().kind == archive::ArchiveErrorKind::InUse) {
    return fail(probe.error().display());
  }
  const char* ephemeral = std::getenv("VANTREL_EPHEMERAL_SECRETS");
  ShellServices services;
  services.secret_store = ephemeral != nullptr && std::string_view(ephemeral) == "1"
                              ? platform::make_ephemeral_secret_store()
                              : platform::make_system_secret_store(std::string(platform::kCredentialPrefix),
                                                                   *root / platform::kAuthoritiesFolderName);
  services.biometric_verifier = platform::make_system_biometric_verifier();
  services.http_transport = std::make_shared<platform::CurlHttpTransport>();
  services.audio_input = platform::make_portaudio_input_source();
  return DesktopAppState::create(*root, std::move(services));
}

void start_archive_services(DesktopAppState& state, archive::ArchiveStore store) {
  semantic::SharedSemanticEmbedder embedder =
      semantic::load_semantic_embedder(semantic::model_directories(state.data_root.get()));
  state.archive.set(store);
  semantic::install_semantic_services(state.semantic, std::move(store), std::move(embedder));
  state.archive_failure.set(std::nullopt);
  clear_media_caches(*state.media_cache);
  (void)state.recording_gate.mark_archive_ready(state.clock.unix_seconds_whole());
}

}  // namespace vantrel::shell
