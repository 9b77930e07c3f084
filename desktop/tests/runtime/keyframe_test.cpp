#include "keyframe.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "frame_ingress_fakes.hpp"
#include "vantrel/archive/coordinator.hpp"

namespace vantrel::runtime {
namespace {

using namespace std::chrono_literals;
using recording::CaptureMode;
using recording::CaptureQuality;
using Kind = FrameGateOutcome::Kind;
using testing::pattern_pixels;

constexpr double kStart = 1750000000.0;
constexpr std::uint32_t kWidth = 160;
constexpr std::uint32_t kHeight = 90;

class KeyframeTest : public ::testing::Test {
 protected:
  KeyframeTest() {
    admission_->apply_verdict_effect(1, recording::AdmissionEffect::Reopen);
    attribution_->store_capture_admission("exe:editor", "Editor", true, 1, true, true, 0, kAttributionFenceNs);
  }

  struct Frame {
    std::vector<std::uint8_t> pixels = pattern_pixels(kWidth, kHeight);
    std::uint32_t width = kWidth;
    std::uint32_t height = kHeight;
    double at = kStart;
    std::uint64_t captured_ns = 1'000'000'000'000;
    std::uint64_t display = 1;
  };

  Result<FrameGateOutcome, KeyframeCaptureError> admit(const Frame& f, CaptureMode mode = CaptureMode::Active,
                                                      bool battery_table = false) {
    const FrameAdmissionInput input{f.pixels, f.display, f.captured_ns, f.at, f.width, f.height, 1000, std::nullopt};
    return admit_frame(keyframes_, input, mode, CaptureQuality::Standard, battery_table);
  }
  Kind outcome_of(const Frame& f, CaptureMode mode = CaptureMode::Active, bool battery_table = false) {
    auto r = admit(f, mode, battery_table);
    EXPECT_TRUE(r) << r.error().message;
    return r ? r->kind : Kind::RejectedAdmissionClosed;
  }
  std::string error_of(const Frame& f) {
    auto r = admit(f);
    EXPECT_FALSE(r) << frame_gate_outcome_name(r->kind);
    return r ? std::string() : r.error().message;
  }

  // Switches to another allowed application as the message handler or the frame handler do.
  void switch_to(const std::string& app, std::uint64_t seen_at_ns) {
    attribution_->store_capture_admission(app, "Name of " + app, true, 1, true, true, seen_at_ns, kAttributionFenceNs);
  }

  testing::TestArchive archive_;
  ManualClock clock_{1'750'000'000'000'000'000};
  std::shared_ptr<recording::FrameAdmissionState> admission_ = recording::FrameAdmissionState::create();
  std::shared_ptr<CaptureAttributionState> attribution_ = std::make_shared<CaptureAttributionState>();
  KeyframeState keyframes_{archive_.store(), admission_, attribution_, clock_};
};

// A dark, smooth picture: a change of layout moves its signature far.
std::vector<std::uint8_t> dark_gradient() {
  std::vector<std::uint8_t> out(std::size_t{kWidth} * kHeight * 4);
  for (std::uint32_t y = 0; y < kHeight; ++y) {
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      std::uint8_t* p = &out[(std::size_t{y} * kWidth + x) * 4];
      p[0] = static_cast<std::uint8_t>(20 + x / 4);
      p[1] = static_cast<std::uint8_t>(20 + y / 4);
      p[2] = 30;
      p[3] = 255;
    }
  }
  return out;
}

// The picture of `base` with a rectangle in its middle blended towards white by `t`.
std::vector<std::uint8_t> brightened(const std::vector<std::uint8_t>& base, double t) {
  std::vector<std::uint8_t> out = base;
  for (std::uint32_t y = kHeight / 4; y < kHeight * 3 / 4; ++y) {
    for (std::uint32_t x = kWidth / 4; x < kWidth / 2; ++x) {
      std::uint8_t* p = &out[(std::size_t{y} * kWidth + x) * 4];
      for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>(p[c] + (255 - p[c]) * t);
    }
  }
  return out;
}

// A variant of `base` whose signature distance from it lies in [low, high).
std::vector<std::uint8_t> variant_at_distance(const std::vector<std::uint8_t>& base, float low, float high) {
  const auto base_signature = recording::frame_signature(base, kWidth, kHeight);
  for (double t = 0.01; t <= 1.0; t += 0.01) {
    std::vector<std::uint8_t> candidate = brightened(base, t);
    const auto signature = recording::frame_signature(candidate, kWidth, kHeight);
    const float d = recording::signature_distance(*base_signature, *signature);
    if (d >= low && d < high) return candidate;
  }
  ADD_FAILURE() << "no variant at distance " << low << ".." << high;
  return base;
}

TEST_F(KeyframeTest, FirstAdmittedFrameIsSavedAndStoredWithItsAttribution) {
  Frame f;
  f.at = kStart + 0.25;
  auto r = admit(f);
  ASSERT_TRUE(r) << r.error().message;
  ASSERT_EQ(r->kind, Kind::Saved);
  const archive::SavedKeyframeReceipt& receipt = *r->receipt;
  EXPECT_EQ(receipt.filename, "1750000000_000001.webp");
  EXPECT_EQ(receipt.frame_summary.bundle_id, "exe:editor");
  EXPECT_EQ(receipt.frame_summary.app_name_at_capture, "Editor");
  EXPECT_DOUBLE_EQ(receipt.frame_summary.duration, 5.0);  // the Active minimum interval
  EXPECT_DOUBLE_EQ(receipt.start_time, kStart + 0.25);

  EXPECT_EQ(archive_.count("SELECT COUNT(*) FROM snapshot_index WHERE filename = '1750000000_000001.webp' "
                           "AND bundle_id = 'exe:editor' AND app_name_at_capture = 'Editor' AND display_id = 1"),
            1);
  EXPECT_EQ(archive_.count("SELECT COUNT(*) FROM sqlar WHERE name = '1750000000_000001.webp' "
                           "AND substr(data, 9, 4) = CAST('WEBP' AS BLOB)"),
            1);
  EXPECT_EQ(archive_.count("SELECT COUNT(*) FROM sqlar_thumbnails WHERE name = '1750000000_000001.webp'"), 1);
  EXPECT_EQ(archive_.count("SELECT length(fingerprint) FROM snapshot_visual"), 64);
  EXPECT_EQ(admission_->in_flight_ticket_count(), 0u);
}

TEST_F(KeyframeTest, ActiveModeOnMainsWeighsIntervalAndChange) {
  const std::vector<std::uint8_t> base = dark_gradient();
  const std::vector<std::uint8_t> slight = variant_at_distance(base, 0.04f, 0.06f);
  const std::vector<std::uint8_t> clear = variant_at_distance(base, 0.09f, 0.12f);
  struct Case {
    const char* name;
    double after_secs;
    const std::vector<std::uint8_t>* pixels;
    Kind expected;
  };
  const Case cases[] = {
      {"3 s after the keyframe", 3.0, &clear, Kind::SkippedBelowMinInterval},
      {"10 s, signature distance about 0.05", 10.0, &slight, Kind::SkippedDuplicate},
      {"10 s, the very same picture", 10.0, &base, Kind::SkippedDuplicate},
      {"10 s, signature distance about 0.09", 10.0, &clear, Kind::Saved},
  };
  double t0 = kStart;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    t0 += 1000;  // fresh counters, so each case in a second of its own
    KeyframeState fresh(archive_.store(), admission_, attribution_, clock_);
    ASSERT_EQ(admit_frame(fresh, {base, 1, 1, t0, kWidth, kHeight, 1000, std::nullopt}, CaptureMode::Active,
                          CaptureQuality::Standard, false)
                  ->kind,
              Kind::Saved);
    auto r = admit_frame(fresh, {*c.pixels, 1, 1, t0 + c.after_secs, kWidth, kHeight, 1000, std::nullopt},
                         CaptureMode::Active, CaptureQuality::Standard, false);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(frame_gate_outcome_name(r->kind), frame_gate_outcome_name(c.expected));
  }
}

TEST_F(KeyframeTest, AfterTheChangeTestSwitchSeventeenChangedSamplePixelsMakeAKeyframe) {
  // 1920 x 1080 samples to 320 x 180, one sample pixel per 6 x 6 block; at scale 1000 the
  // counted band leaves 168 rows, of which 0.03 % of the pixels is 17.
  constexpr std::uint32_t w = 1920;
  constexpr std::uint32_t h = 1080;
  const std::vector<std::uint8_t> base = pattern_pixels(w, h);
  const auto with_changed_blocks = [&](int blocks) {
    std::vector<std::uint8_t> out = base;
    for (int b = 0; b < blocks; ++b) {
      const std::uint32_t bx = 10 + b * 15;
      const std::uint32_t by = 40 + b * 5;
      for (std::uint32_t y = by * 6; y < by * 6 + 6; ++y) {
        for (std::uint32_t x = bx * 6; x < bx * 6 + 6; ++x) {
          std::uint8_t* p = &out[(std::size_t{y} * w + x) * 4];
          p[0] = static_cast<std::uint8_t>(p[0] ^ 0x80);
        }
      }
    }
    return out;
  };
  for (const auto& [blocks, expected] : {std::pair{16, Kind::SkippedDuplicate}, std::pair{17, Kind::Saved}}) {
    SCOPED_TRACE(blocks);
    const double t0 = kStart + 1000 * blocks;
    KeyframeState fresh(archive_.store(), admission_, attribution_, clock_);
    ASSERT_EQ(admit_frame(fresh, {base, 1, 1, t0, w, h, 1000, std::nullopt}, CaptureMode::Active, CaptureQuality::Standard, false)
                  ->kind,
              Kind::Saved);
    const std::vector<std::uint8_t> changed = with_changed_blocks(blocks);
    auto r = admit_frame(fresh, {changed, 1, 1, t0 + 61, w, h, 1000, std::nullopt}, CaptureMode::Active,
                         CaptureQuality::Standard, false);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(frame_gate_outcome_name(r->kind), frame_gate_outcome_name(expected));
  }
}

TEST_F(KeyframeTest, UltraModeKeepsEveryFrameOnceItsIntervalHasPassed) {
  struct Case {
    bool battery_table;
    double after_secs;
    Kind expected;
  };
  const Case cases[] = {
      {false, 2.9, Kind::SkippedBelowMinInterval},
      {false, 3.0, Kind::Saved},
      {true, 5.9, Kind::SkippedBelowMinInterval},
      {true, 6.0, Kind::Saved},
  };
  double t0 = kStart;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "battery " << c.battery_table << " after " << c.after_secs);
    t0 += 1000;
    KeyframeState fresh(archive_.store(), admission_, attribution_, clock_);
    Frame f;
    ASSERT_EQ(admit_frame(fresh, {f.pixels, 1, 1, t0, kWidth, kHeight, 1000, std::nullopt}, CaptureMode::Ultra,
                          CaptureQuality::Standard, c.battery_table)
                  ->kind,
              Kind::Saved);
    // The very same picture again: Ultra makes no change test.
    auto r = admit_frame(fresh, {f.pixels, 1, 1, t0 + c.after_secs, kWidth, kHeight, 1000, std::nullopt}, CaptureMode::Ultra,
                         CaptureQuality::Standard, c.battery_table);
    ASSERT_TRUE(r);
    EXPECT_EQ(frame_gate_outcome_name(r->kind), frame_gate_outcome_name(c.expected));
  }
}

// A clock set back since the last keyframe: the intervals count as passed, the change tests
// still apply.
TEST_F(KeyframeTest, AClockSetBackCountsAsTheIntervalsHavingPassed) {
  const std::vector<std::uint8_t> base = dark_gradient();
  const std::vector<std::uint8_t> changed = variant_at_distance(base, 0.09f, 0.12f);
  struct Case {
    const char* name;
    CaptureMode mode;
    double after_secs;
    const std::vector<std::uint8_t>* pixels;
    Kind expected;
  };
  const Case cases[] = {
      {"an hour back, a changed picture", CaptureMode::Active, -3600.0, &changed, Kind::Saved},
      {"a second back, a changed picture", CaptureMode::Slow, -1.0, &changed, Kind::Saved},
      {"an hour back, the very same picture", CaptureMode::Active, -3600.0, &base, Kind::SkippedDuplicate},
      {"a second back in Ultra mode, the same picture", CaptureMode::Ultra, -1.0, &base, Kind::Saved},
  };
  double t0 = kStart;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    t0 += 10000;
    KeyframeState fresh(archive_.store(), admission_, attribution_, clock_);
    ASSERT_EQ(admit_frame(fresh, {base, 1, 1, t0, kWidth, kHeight, 1000, std::nullopt}, c.mode, CaptureQuality::Standard, false)
                  ->kind,
              Kind::Saved);
    auto r = admit_frame(fresh, {*c.pixels, 1, 1, t0 + c.after_secs, kWidth, kHeight, 1000, std::nullopt}, c.mode,
                         CaptureQuality::Standard, false);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(frame_gate_outcome_name(r->kind), frame_gate_outcome_name(c.expected));
    if (r->kind == Kind::Saved) {
      EXPECT_DOUBLE_EQ(r->receipt->start_time, t0 + c.after_secs);
    }
  }
}

TEST_F(KeyframeTest, CheapRefusalsComeBeforeAnyWork) {
  Frame blank;
  blank.pixels.assign(std::size_t{kWidth} * kHeight * 4, 0);
  EXPECT_EQ(outcome_of(blank), Kind::SkippedBlankFrame);

  Frame other_monitor;
  other_monitor.display = 2;
  EXPECT_EQ(outcome_of(other_monitor), Kind::RejectedPreSwitchFence);

  admission_->revoke_frame_admission(false);
  EXPECT_EQ(outcome_of(Frame{}), Kind::RejectedAdmissionClosed);
  EXPECT_EQ(archive_.count("SELECT COUNT(*) FROM snapshot_index"), 0);
  EXPECT_EQ(keyframes_.memory().saved_counter, 0u);
}

TEST_F(KeyframeTest, FirstFrameAfterASwitchWaitsForTheFenceThenBypassesIntervalAndChangeTestsOnce) {
  Frame first;
  first.at = kStart + 0.1;
  ASSERT_EQ(outcome_of(first), Kind::Saved);

  const std::uint64_t seen_at = 2'000'000'000'000;
  switch_to("exe:browser", seen_at);
  Frame before_fence = first;  // the same picture, half a second after the keyframe
  before_fence.at = kStart + 0.5;
  before_fence.captured_ns = seen_at + kAttributionFenceNs - 1;
  EXPECT_EQ(outcome_of(before_fence), Kind::RejectedPreSwitchFence);

  // A blank frame claims the bypass without using it; it goes to the next frame.
  Frame blank = before_fence;
  blank.captured_ns = seen_at + kAttributionFenceNs;
  blank.pixels.assign(blank.pixels.size(), 0);
  EXPECT_EQ(outcome_of(blank), Kind::SkippedBlankFrame);

  Frame after_fence = before_fence;
  after_fence.captured_ns = seen_at + kAttributionFenceNs;
  auto saved = admit(after_fence);
  ASSERT_TRUE(saved);
  ASSERT_EQ(saved->kind, Kind::Saved);
  // Same second as the first keyframe: only the counter tells them apart.
  EXPECT_EQ(saved->receipt->filename, "1750000000_000002.webp");
  EXPECT_EQ(saved->receipt->frame_summary.bundle_id, "exe:browser");

  Frame again = after_fence;
  again.at = kStart + 0.9;
  EXPECT_EQ(outcome_of(again), Kind::SkippedBelowMinInterval);
  again.at = kStart + 6;
  EXPECT_EQ(outcome_of(again), Kind::SkippedDuplicate);
}

TEST_F(KeyframeTest, TheFifthFrameInARowThatCannotBeStoredRevokesAdmission) {
  archive_.refuse_frame_writes();
  const double wall_before = clock_.unix_seconds();
  for (int i = 1; i <= 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(error_of(Frame{}), "archive error: archive SQLite error: insert snapshot_index: database or disk is full");
    EXPECT_TRUE(admission_->admission_open());
  }
  // Three attempts a frame, 100 ms and 200 ms apart.
  EXPECT_NEAR(clock_.unix_seconds() - wall_before, 4 * 0.3, 1e-6);

  EXPECT_EQ(error_of(Frame{}), "capture admission revoked after 5 consecutive save failures");
  EXPECT_FALSE(admission_->admission_open());
  EXPECT_TRUE(admission_->revoked_at_generation().has_value());
  EXPECT_EQ(outcome_of(Frame{}), Kind::RejectedAdmissionClosed);
  EXPECT_EQ(archive_.count("SELECT COUNT(*) FROM snapshot_index"), 0);
}

// Only a full disk or database makes a revocation worth trying again later.
TEST_F(KeyframeTest, ARevocationSaysWhenTheStorageWasFull) {
  struct Case {
    const char* name;
    void (testing::TestArchive::*refuse)();
    std::string failure;
    KeyframeCaptureErrorKind revoked;
  };
  const Case cases[] = {
      {"the engine finds the database full", &testing::TestArchive::fill_storage,
       "archive error: archive SQLite error: insert sqlar_thumbnails: database or disk is full",
       KeyframeCaptureErrorKind::AdmissionRevokedStorageFull},
      {"a save refused for another cause", &testing::TestArchive::refuse_frame_writes,
       "archive error: archive SQLite error: insert snapshot_index: database or disk is full",
       KeyframeCaptureErrorKind::AdmissionRevoked},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TestArchive archive;
    const auto admission = recording::FrameAdmissionState::create();
    admission->apply_verdict_effect(1, recording::AdmissionEffect::Reopen);
    KeyframeState keyframes(archive.store(), admission, attribution_, clock_);
    (archive.*c.refuse)();
    for (int i = 1; i <= 5; ++i) {
      Frame f;
      f.pixels = pattern_pixels(kWidth, kHeight, i);
      auto r = admit_frame(keyframes, {f.pixels, 1, 1, kStart + 100 * i, kWidth, kHeight, 1000, std::nullopt},
                           CaptureMode::Active, CaptureQuality::Standard, false);
      ASSERT_FALSE(r);
      if (i < 5) {
        EXPECT_EQ(r.error().kind, KeyframeCaptureErrorKind::Archive);
        EXPECT_EQ(r.error().message, c.failure);
      } else {
        EXPECT_EQ(r.error().kind, c.revoked);
        EXPECT_EQ(r.error().message, "capture admission revoked after 5 consecutive save failures");
      }
    }
  }
}

TEST_F(KeyframeTest, ASavedFrameEndsARunOfFailures) {
  archive_.refuse_frame_writes();
  for (int i = 0; i < 4; ++i) (void)admit(Frame{});
  archive_.accept_frame_writes();
  ASSERT_EQ(outcome_of(Frame{}), Kind::Saved);
  EXPECT_EQ(keyframes_.memory().consecutive_save_failures, 0u);

  archive_.refuse_frame_writes();
  Frame later;
  later.pixels = pattern_pixels(kWidth, kHeight, 5);
  for (int i = 1; i <= 4; ++i) {
    later.at = kStart + 100 * i;
    EXPECT_TRUE(error_of(later).starts_with("archive error: ")) << i;
  }
  EXPECT_TRUE(admission_->admission_open());
}

TEST_F(KeyframeTest, SavesRefusedDuringAnExclusiveArchiveOperationDoNotRevokeAdmission) {
  archive_.refuse_frame_writes();
  for (int i = 0; i < 4; ++i) (void)admit(Frame{});
  archive_.accept_frame_writes();
  ASSERT_EQ(keyframes_.memory().consecutive_save_failures, 4u);

  {
    auto restore = archive_.store().coordinator().begin_exclusive_operation(
        archive::ExclusiveOperationKind::BackupMerge, 5s);
    ASSERT_TRUE(restore) << restore.error().display();
    const double wall_before = clock_.unix_seconds();
    for (int i = 0; i < 20; ++i) {
      EXPECT_EQ(error_of(Frame{}), "archive error: exclusive archive operation active: BackupMerge");
    }
    EXPECT_TRUE(admission_->admission_open());
    EXPECT_EQ(keyframes_.memory().consecutive_save_failures, 4u);
    EXPECT_EQ(clock_.unix_seconds(), wall_before) << "a refusal is not worth a retry";
  }
  ASSERT_EQ(outcome_of(Frame{}), Kind::Saved);
  EXPECT_EQ(keyframes_.memory().consecutive_save_failures, 0u);
}

}  // namespace
}  // namespace vantrel::runtime
