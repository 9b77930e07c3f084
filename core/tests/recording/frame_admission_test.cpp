#include "vantrel/recording/frame_admission.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace vantrel::recording {
namespace {

TEST(FrameAdmission, ReopeningWithAStaleGenerationIsRefused) {
  const auto state = FrameAdmissionState::create();
  EXPECT_FALSE(state->admission_open());
  const std::uint64_t seen = state->current_admission_generation();
  EXPECT_EQ(seen, 0u);
  EXPECT_EQ(state->revoke_frame_admission(false), 1u);  // a revocation after the caller read
  EXPECT_FALSE(state->reopen_frame_admission(seen));
  EXPECT_FALSE(state->admission_open());
  EXPECT_TRUE(state->reopen_frame_admission(1));
  EXPECT_TRUE(state->admission_open());
}

TEST(FrameAdmission, TheRevocationMarkBlocksReopeningAndTickets) {
  const auto state = FrameAdmissionState::create();
  ASSERT_TRUE(state->reopen_frame_admission(0));
  const std::uint64_t marked = state->revoke_frame_admission(true);
  EXPECT_EQ(state->revoked_at_generation(), marked);
  EXPECT_FALSE(state->reopen_frame_admission(marked));
  EXPECT_FALSE(state->issue_admission_ticket().has_value());

  // A later plain revocation keeps the mark; a restart that saw an older generation than the
  // mark does not lift it.
  const std::uint64_t later = state->revoke_frame_admission(false);
  state->clear_revocation_mark(marked - 1);
  EXPECT_TRUE(state->revoked_at_generation().has_value());
  state->clear_revocation_mark(later);
  EXPECT_FALSE(state->revoked_at_generation().has_value());
  EXPECT_TRUE(state->reopen_frame_admission(later));
}

TEST(FrameAdmission, TicketsAreTrackedUntilReleasedAndOutliveARevocation) {
  const auto state = FrameAdmissionState::create();
  EXPECT_FALSE(state->issue_admission_ticket().has_value());  // closed at start
  ASSERT_TRUE(state->reopen_frame_admission(0));

  std::set<std::string> ids;
  {
    auto first = state->issue_admission_ticket();
    auto second = state->issue_admission_ticket();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(state->in_flight_ticket_count(), 2u);
    ids = {first->id(), second->id()};
    for (const auto& id : ids) {
      EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
    }
    EXPECT_EQ(first->generation(), 0u);

    // Revocation does not wait for frames in flight.
    state->revoke_frame_admission(false);
    EXPECT_EQ(state->in_flight_ticket_count(), 2u);

    // Moving a ticket keeps one claim; the moved-from one releases nothing.
    AdmissionTicket moved = std::move(*first);
    first.reset();
    EXPECT_EQ(state->in_flight_ticket_count(), 2u);
    moved = std::move(*second);  // releases the first claim
    EXPECT_EQ(state->in_flight_ticket_count(), 1u);
  }
  EXPECT_EQ(ids.size(), 2u);
  EXPECT_EQ(state->in_flight_ticket_count(), 0u);
}

TEST(FrameAdmission, VerdictsOlderThanTheLastAppliedAreIgnored) {
  const auto state = FrameAdmissionState::create();
  EXPECT_TRUE(state->apply_verdict_effect(2, AdmissionEffect::Reopen));
  EXPECT_TRUE(state->admission_open());
  EXPECT_FALSE(state->apply_verdict_effect(1, AdmissionEffect::Revoke));
  EXPECT_FALSE(state->apply_verdict_effect(2, AdmissionEffect::Revoke));
  EXPECT_TRUE(state->admission_open());
  EXPECT_TRUE(state->apply_verdict_effect(3, AdmissionEffect::RevokeWithMark));
  EXPECT_EQ(state->revoked_at_generation(), 1u);
  EXPECT_TRUE(state->apply_verdict_effect(4, AdmissionEffect::Reopen));
  EXPECT_FALSE(state->admission_open());  // the mark still holds
}

}  // namespace
}  // namespace vantrel::recording
