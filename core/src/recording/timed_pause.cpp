#include "vantrel/recording/timed_pause.hpp"

#include <array>
#include <system_error>

#include "vantrel/common/crypto.hpp"
#include "vantrel/common/files.hpp"
#include "vantrel/common/json.hpp"
#include "vantrel/common/saturating.hpp"
#include "vantrel/common/uuid.hpp"

namespace vantrel::recording {
namespace fs = std::filesystem;
namespace {

// The file holds one small object; anything far larger is not a pause file.
constexpr std::uint64_t kMaxFileBytes = 64 * 1024;
constexpr std::uint32_t kMaxCustomMinutes = 9999;

TimedPauseError invalid_duration() {
  return {TimedPauseErrorKind::InvalidCustomDuration, "invalid custom timed pause duration"};
}

TimedPauseError io_error(std::string_view cause) {
  return {TimedPauseErrorKind::Io, "timed pause persistence I/O failed: " + std::string(cause)};
}

bool valid_custom_minutes(std::uint32_t minutes) { return minutes >= 1 && minutes <= kMaxCustomMinutes; }

std::uint64_t duration_secs(std::uint32_t kind, std::uint32_t minutes) {
  switch (kind) {
    case 1: return 1800;
    case 2: return 3600;
    case 3: return 7200;
    case kCustomTimedPauseKind: return static_cast<std::uint64_t>(minutes) * 60;
    default: return 900;
  }
}

bool usable(const TimedPause& pause) {
  return pause.version == 1 && pause.revision != 0 && pause.resumes_at_unix > 0;
}

}  // namespace

std::string serialize_timed_pause(const TimedPause& pause) {
  json::Writer out(2);
  out.begin_object()
      .key("version").value(static_cast<std::uint64_t>(pause.version))
      .key("id").value(pause.id)
      .key("revision").value(pause.revision)
      .key("paused_at_unix").value(pause.paused_at_unix)
      .key("resumes_at_unix").value(pause.resumes_at_unix)
      .end_object();
  return out.take();
}

std::optional<TimedPause> parse_timed_pause(std::string_view text) {
  const auto document = json::parse_strict(text);
  if (!document) return std::nullopt;
  static constexpr std::array<std::string_view, 5> kFields = {"version", "id", "revision", "paused_at_unix",
                                                              "resumes_at_unix"};
  const auto fields = json::record_fields(*document, kFields, kFields.size());
  if (!fields) return std::nullopt;
  for (const json::Value* field : *fields) {
    if (field == nullptr) return std::nullopt;
  }
  const auto version = json::read_u64(*(*fields)[0], "version", UINT32_MAX);
  const auto id_text = json::read_string(*(*fields)[1], "id");
  const auto revision = json::read_u64(*(*fields)[2], "revision");
  const auto paused_at = json::read_i64(*(*fields)[3], "paused_at_unix");
  const auto resumes_at = json::read_i64(*(*fields)[4], "resumes_at_unix");
  if (!version || !id_text || !revision || !paused_at || !resumes_at) return std::nullopt;
  const auto id = parse_uuid(*id_text);
  if (!id) return std::nullopt;
  return TimedPause{static_cast<std::uint32_t>(*version), format_uuid(*id), *revision, *paused_at, *resumes_at};
}

std::shared_ptr<TimedPauseStore> load_timed_pause(const fs::path& path) {
  auto store = std::make_shared<TimedPauseStore>(path);
  std::error_code error;
  const fs::file_status status = fs::symlink_status(path, error);
  if (error || !fs::is_regular_file(status)) return store;

  const auto bytes = read_file_bytes(path, kMaxFileBytes);
  std::optional<TimedPause> pause;
  if (bytes) pause = parse_timed_pause(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  if (pause && usable(*pause)) {
    store->state_ = std::move(pause);
  } else {
    store->fail_closed_ = true;
  }
  return store;
}

fs::path TimedPauseStore::path() const {
  std::lock_guard guard(path_mutex_);
  return path_;
}

void TimedPauseStore::relocate(fs::path path) {
  std::lock_guard operation(operation_mutex_);
  std::lock_guard guard(path_mutex_);
  path_ = std::move(path);
}

std::optional<TimedPause> TimedPauseStore::current() const {
  std::lock_guard guard(state_mutex_);
  return state_;
}

std::optional<TimedPause> TimedPauseStore::active_at(std::int64_t now) const {
  std::lock_guard guard(state_mutex_);
  if (state_ && now < state_->resumes_at_unix) return state_;
  return std::nullopt;
}

bool TimedPauseStore::fail_closed() const {
  std::lock_guard guard(fail_closed_mutex_);
  return fail_closed_;
}

Result<void, TimedPauseError> TimedPauseStore::write_timed_pause(const TimedPause& record) {
  std::error_code error;
  const fs::path target = path();
  fs::create_directories(target.parent_path(), error);
  if (error) return fail(io_error("create " + target.parent_path().string() + ": " + error.message()));

  const fs::path temp = target.parent_path() / (target.filename().string() + ".tmp." + uuid_v4());
  const std::string text = serialize_timed_pause(record);
  if (auto written = write_file_atomically_via(temp, target, crypto::as_bytes(text)); !written) {
    return fail(io_error(written.error().message));
  }
  const auto bytes = read_file_bytes(target, kMaxFileBytes);
  if (!bytes) return fail(io_error(bytes.error().message));
  const auto read_back = parse_timed_pause(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  if (!read_back || *read_back != record) {
    return fail(TimedPauseError{TimedPauseErrorKind::ReadbackVerificationFailed, "timed pause readback verification failed"});
  }
  return {};
}

Result<TimedPause, TimedPauseError> TimedPauseStore::create_timed_pause(std::uint32_t kind, std::uint32_t minutes,
                                                                        std::int64_t now) {
  if (kind == kCustomTimedPauseKind && !valid_custom_minutes(minutes)) return fail(invalid_duration());
  const TimedPause record{
      .version = 1,
      .id = uuid_v4(),
      .revision = 1,
      .paused_at_unix = now,
      .resumes_at_unix = add_seconds_saturating(now, duration_secs(kind, minutes)),
  };
  std::lock_guard operation(operation_mutex_);
  if (auto written = write_timed_pause(record); !written) return fail(written.error());
  {
    std::lock_guard guard(state_mutex_);
    state_ = record;
  }
  std::lock_guard guard(fail_closed_mutex_);
  fail_closed_ = false;
  return record;
}

Result<std::optional<TimedPause>, TimedPauseError> TimedPauseStore::extend_timed_pause_record(std::uint32_t minutes,
                                                                                             std::int64_t now) {
  if (!valid_custom_minutes(minutes)) return fail(invalid_duration());
  std::lock_guard operation(operation_mutex_);
  std::optional<TimedPause> record = active_at(now);
  if (!record) return std::optional<TimedPause>();
  if (record->revision != UINT64_MAX) ++record->revision;
  record->resumes_at_unix = add_seconds_saturating(record->resumes_at_unix, static_cast<std::uint64_t>(minutes) * 60);
  if (auto written = write_timed_pause(*record); !written) return fail(written.error());
  std::lock_guard guard(state_mutex_);
  state_ = record;
  return record;
}

Result<bool, TimedPauseError> TimedPauseStore::clear_timed_pause(std::int64_t now, bool force) {
  std::lock_guard operation(operation_mutex_);
  bool clear = false;
  bool has_pause = false;
  {
    std::lock_guard guard(state_mutex_);
    has_pause = state_.has_value();
    if (has_pause) clear = force || now >= state_->resumes_at_unix;
  }
  if (!has_pause && force) clear = fail_closed();
  if (!clear) return false;

  std::error_code error;
  const fs::path target = path();
  const fs::file_status status = fs::symlink_status(target, error);
  if (!error && fs::exists(status)) {
    fs::remove(target, error);
    if (error) return fail(io_error("remove " + target.string() + ": " + error.message()));
  }
  {
    std::lock_guard guard(state_mutex_);
    state_.reset();
  }
  std::lock_guard guard(fail_closed_mutex_);
  fail_closed_ = false;
  return true;
}

}  // namespace vantrel::recording
