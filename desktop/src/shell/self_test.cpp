#include "vantrel/shell/self_test.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cstdint>
#include <string_view>
#include <system_error>
#include <vector>

#include "environment.hpp"
#include "vantrel/archive/store.hpp"
#include "vantrel/archive/timeline.hpp"
#include "vantrel/archive/writes.hpp"
#include "vantrel/common/files.hpp"
#include "vantrel/common/json.hpp"
#include "vantrel/common/text.hpp"
#include "vantrel/recording/frame_codec.hpp"
#include "vantrel/runtime/background_loops.hpp"
#include "vantrel/shell/app_state.hpp"
#include "vantrel/shell/data_root.hpp"
#include "vantrel/shell/live_runtime.hpp"
#include "vantrel/shell/shell_app.hpp"

namespace vantrel::shell {

namespace {
namespace fs = std::filesystem;

// The folder a path names: links resolved as far as they exist, without "." or ".." and
// without a trailing separator.
fs::path resolved_folder(const fs::path& path) {
  std::error_code error;
  fs::path resolved = fs::weakly_canonical(path, error);
  if (error) resolved = path;
  resolved = resolved.lexically_normal();
  if (!resolved.has_filename() && resolved != resolved.root_path()) resolved = resolved.parent_path();
  return resolved;
}

bool same_folder(const fs::path& a, const fs::path& b) { return resolved_folder(a) == resolved_folder(b); }

bool isolated_run() {
  const auto ephemeral = utf8_variable("VANTREL_EPHEMERAL_SECRETS");
  if (ephemeral != "1") return false;
  const auto root = data_root_variable();
  if (!root) return false;
  if (auto own = default_data_root(); own && same_folder(*root, *own)) return false;
  if (auto moved = resolve_data_root(); moved && same_folder(*root, *moved)) return false;
  return true;
}

// The trimmed report path asked for, isolated or not.
std::optional<fs::path> requested_report_path() {
  const auto value = utf8_variable("VANTREL_SMOKE_E2E_REPORT");
  if (!value) return std::nullopt;
  const std::string_view path = trim_white_space(*value);
  if (path.empty()) return std::nullopt;
  return fs::path(path);
}

constexpr std::uint32_t kSeedWidth = 640;
constexpr std::uint32_t kSeedHeight = 360;
constexpr std::string_view kSeedText = "Vantrel Live WebView E2E Verification";

// A gradient the encoder keeps recognisable: red across, green down, a constant blue.
std::vector<std::uint8_t> seed_pixels() {
  std::vector<std::uint8_t> rgba(std::size_t{kSeedWidth} * kSeedHeight * 4);
  for (std::uint32_t y = 0; y < kSeedHeight; ++y) {
    for (std::uint32_t x = 0; x < kSeedWidth; ++x) {
      std::uint8_t* pixel = &rgba[(std::size_t{y} * kSeedWidth + x) * 4];
      pixel[0] = static_cast<std::uint8_t>(x * 255 / kSeedWidth);
      pixel[1] = static_cast<std::uint8_t>(y * 255 / kSeedHeight);
      pixel[2] = 153;
      pixel[3] = 255;
    }
  }
  return rgba;
}

// The page's checks need one frame to show and find; an archive that cannot say whether it
// has one gets one too.
bool needs_seed_frame(const archive::ArchiveStore& store) {
  auto page = archive::list_snapshots_page(store, 0, 1);
  return !page || page->total_count == 0;
}

void seed_frame(const archive::ArchiveStore& store, Clock& clock) {
  const std::vector<std::uint8_t> rgba = seed_pixels();
  auto encoded = recording::encode_frame(rgba, kSeedWidth, kSeedHeight, recording::CaptureQuality::Standard);
  if (!encoded) return;
  const double now = archive::now_unix_seconds(clock);
  const std::string name = fmt::format("{}_smoke_e2e.webp", static_cast<std::int64_t>(now));
  archive::NewSnapshot frame;
  frame.filename = name;
  frame.data = encoded->webp;
  frame.thumbnail = encoded->thumbnail_jpeg;
  frame.start_time = now - 15.0;
  frame.duration = 5.0;
  frame.bundle_id = "vantrel:smoke-e2e";
  frame.app_name_at_capture = "Vantrel Smoke Verification";
  frame.display_id = 1;
  frame.display_width = encoded->width;
  frame.display_height = encoded->height;
  frame.fingerprint = std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(encoded->signature.data()),
                                                    encoded->signature.size());
  auto saved = archive::insert_snapshot(store, frame);
  if (!saved) return;
  const std::vector<archive::TextRegion> regions = {{std::string(kSeedText), 0.1, 0.45, 0.75, 0.08}};
  (void)archive::save_ocr_result(store, saved->snapshot_id, kSeedText, regions, now);
}

}  // namespace

std::optional<fs::path> smoke_report_path() {
  auto path = requested_report_path();
  if (!path || !isolated_run()) return std::nullopt;
  return path;
}

std::optional<std::string> self_test_refusal() {
  if (!requested_report_path() || isolated_run()) return std::nullopt;
  return std::string(
      "self-test mode needs a data root of its own (VANTREL_DATA_ROOT, neither the default nor the moved one) and "
      "VANTREL_EPHEMERAL_SECRETS=1");
}

void append_smoke_marker(const fs::path& data_root, std::string_view marker) {
  if (!smoke_report_path()) return;
  const std::string line = fmt::format("{:.3f} {}\n", archive::now_unix_seconds(), marker);
  const UniqueFd fd(::open((data_root / kSmokeTraceFileName).c_str(),
                           O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd.valid()) return;
  // One write of the whole line, so lines of different threads never interleave.
  [[maybe_unused]] const ssize_t written = ::write(fd.get(), line.data(), line.size());
}

void prepare_self_test(DesktopAppState& state) {
  if (!smoke_report_path()) return;
  const fs::path root = state.data_root.get();
  append_smoke_marker(root, "initialized_native");
  if (const auto store = state.archive.get(); store && needs_seed_frame(*store)) seed_frame(*store, state.clock);
  append_smoke_marker(root, "seeded_smoke_frame");
}

Result<void, std::string> handle_finish_smoke_e2e(ShellApp* app, DesktopAppState& state, const json::Value& report) {
  const auto report_path = smoke_report_path();
  if (!report_path) return fail(std::string("finish_smoke_e2e is only permitted in smoke E2E mode"));
  const fs::path root = state.data_root.get();
  append_smoke_marker(root, "finish_smoke_e2e_invoked");
  std::error_code ignored;  // a folder that cannot be made fails the write below with its own text
  if (report_path->has_parent_path()) fs::create_directories(report_path->parent_path(), ignored);
  json::Writer text(2);
  text.value(report);
  if (auto written = write_file_atomically(*report_path, text.take()); !written) {
    return fail(std::move(written.error().message));
  }
  stop_live_runtime(state);
  append_smoke_marker(root, "finish_smoke_e2e_exiting_0");
  if (app != nullptr) {
    // The program's own handle keeps the gate alive however the loop ends meanwhile.
    runtime::start_delayed_exit(state.clock, runtime::kSelfTestReportExitDelay,
                                [program = app->shared_from_this()](int code) { program->exit_with_code(code); });
  }
  return {};
}

}  // namespace vantrel::shell
