#pragma once
// DesktopAppState: the one shared state of the desktop program, built once at start-up and then
// shared by reference count between the UI thread, command threads and the runtime. Building it
// never fails: each problem becomes a value of the state (no logger, the archive closed with a
// recovery reason, the app lock engaged), so the UI can always come up and explain.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>

#include "vantrel/archive/store.hpp"
#include "vantrel/common/clock.hpp"
#include "vantrel/common/logging.hpp"
#include "vantrel/common/result.hpp"
#include "vantrel/platform/biometric.hpp"
#include "vantrel/platform/http.hpp"
#include "vantrel/platform/secrets.hpp"
#include "vantrel/recording/exclusions.hpp"
#include "vantrel/recording/recording_gate.hpp"
#include "vantrel/recording/timed_pause.hpp"
#include "vantrel/retention/retention.hpp"
#include "vantrel/runtime/runtime_shared_state.hpp"
#include "vantrel/semantic/services.hpp"
#include "vantrel/shell/app_lock_record.hpp"
#include "vantrel/shell/archive_opening.hpp"
#include "vantrel/shell/media_cache.hpp"
#include "vantrel/shell/settings.hpp"
#include "vantrel/speech/audio_input.hpp"
#include "vantrel/speech/voice_recorder.hpp"
#include "vantrel/updater/records.hpp"

// Held here, built by their own rooms.
namespace vantrel::runtime {
class CaptureRuntime;
class DeepLinkEndpoint;
}
namespace vantrel::speech {
class SpeechEngine;
}

namespace vantrel::shell {

// A value under a read-write lock. Readers get a copy or run a short read; nothing slow and no
// other lock inside.
template <class T>
class Guarded {
 public:
  explicit Guarded(T value = T()) : value_(std::move(value)) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  [[nodiscard]] T get() const {
    std::shared_lock lock(mutex_);
    return value_;
  }
  void set(T value) {
    std::unique_lock lock(mutex_);
    value_ = std::move(value);
  }
  template <class F>
  decltype(auto) read(F&& reader) const {
    std::shared_lock lock(mutex_);
    return reader(static_cast<const T&>(value_));
  }
  // The read when the lock can be had at once for reading; nothing while a writer holds it.
  template <class F>
  auto try_read(F&& reader) const -> std::optional<decltype(reader(std::declval<const T&>()))> {
    std::shared_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock()) return std::nullopt;
    return reader(static_cast<const T&>(value_));
  }
  template <class F>
  decltype(auto) write(F&& writer) {
    std::unique_lock lock(mutex_);
    return writer(value_);
  }

 private:
  mutable std::shared_mutex mutex_;
  T value_;
};

// A shared object that may be absent, under a read-write lock: readers take a reference out,
// and whoever replaces or removes it holds the write side for as long as the change needs.
template <class T>
using SharedSlot = Guarded<std::shared_ptr<T>>;

// When the system-authentication availability was last asked (monotonic nanoseconds) and what
// it answered.
struct SystemAuthenticationCache {
  std::mutex mutex;
  std::optional<std::int64_t> answered_at_ns;
  bool available = false;
};

// What the state is built on; bootstrap_desktop_state supplies this machine's.
struct ShellServices {
  std::shared_ptr<platform::SecretStore> secret_store;
  std::shared_ptr<platform::BiometricVerifier> biometric_verifier;
  std::shared_ptr<platform::HttpTransport> http_transport;
  std::shared_ptr<speech::AudioInputSource> audio_input;
  Clock* clock = &system_clock();
};

struct DesktopAppState {
  // Builds the state over `data_root` in its fixed order: data root, settings, start-at-login
  // state, log, recording gate, app lock, timed pause, exclusions, archive, semantic embedder and,
  // with an open archive, the semantic services and their hydration.
  static std::shared_ptr<DesktopAppState> create(const std::filesystem::path& data_root, ShellServices services);

  DesktopAppState(const DesktopAppState&) = delete;
  DesktopAppState& operator=(const DesktopAppState&) = delete;

  Clock& clock;
  Guarded<std::filesystem::path> data_root;
  const runtime::AttributionCapability attribution_capability;
  Guarded<DesktopSettings> settings;
  const std::shared_ptr<platform::SecretStore> secret_store;
  const std::shared_ptr<platform::BiometricVerifier> biometric_verifier;
  const std::shared_ptr<FileLogger> logger;  // none when the log file could not be opened
  recording::RecordingGate recording_gate;

  PasscodeVerifier passcode_verifier;  // the only judge of passcodes; every record write goes through it
  Guarded<bool> app_lock_engaged;
  Guarded<std::optional<std::string>> app_lock_configuration_error;
  SystemAuthenticationCache system_authentication;

  const std::shared_ptr<recording::TimedPauseStore> timed_pause;
  const std::shared_ptr<recording::ExclusionRegistry> exclusions;

  // The open archive, or why it is closed; each under its own lock, never both at once.
  Guarded<std::optional<archive::ArchiveStore>> archive;
  Guarded<std::optional<ArchiveOpenFailure>> archive_failure;
  // Held by a retry or repair from its look at the archive field until it has installed its
  // store, so two clicks cannot each put a store on the same file.
  std::mutex archive_installing;

  // The archive, its vector index and the embedder while the archive is open; searches and the
  // OCR indexer read it, opening an archive replaces it.
  semantic::SemanticSlot semantic;
  bool semantic_model_loaded = false;  // the embedder loaded while the state was built
  // For the data root's speech models and the selected one; no model loaded until a note needs it.
  SharedSlot<speech::SpeechEngine> speech_engine;
  const std::shared_ptr<MediaCache> media_cache;
  const std::shared_ptr<speech::VoiceRecorder> voice_recorder;
  // Serialises retention and compaction runs and carries their cancel flag; shared with the
  // runtime's scheduler.
  const std::shared_ptr<retention::StorageMaintenance> storage_maintenance;

  SharedSlot<runtime::CaptureRuntime> runtime;
  // The process's single-instance lock and deep-link server, put here by the program entry after
  // its hand-off; each runtime start hands the server its handler. Empty: no links are served.
  SharedSlot<runtime::DeepLinkEndpoint> deep_links;
  Guarded<std::optional<updater::UpdateCheckResult>> update_check;
  Guarded<std::optional<std::int64_t>> update_checked_at_unix;
  Guarded<std::optional<std::string>> tray_signature;
  const std::shared_ptr<platform::HttpTransport> http_transport;

  // Writes one line when there is a log; failures are ignored, as logging never stops the program.
  void log(LogLevel level, std::string_view target, std::string_view text) const;

 private:
  struct Parts;
  explicit DesktopAppState(Parts parts);
};

// Reads the environment, chooses the data root and this machine's services (the in-memory
// secret store when VANTREL_EPHEMERAL_SECRETS is exactly "1") and builds the state. Fails only
// when no data root can be found.
Result<std::shared_ptr<DesktopAppState>, std::string> bootstrap_desktop_state();

// Installs an opened archive: the embedder loaded again, the archive field, new semantic
// services hydrating in the background, the failure cleared, the media caches emptied and the
// recording gate told the archive is ready.
void start_archive_services(DesktopAppState& state, archive::ArchiveStore store);

}  // namespace vantrel::shell
