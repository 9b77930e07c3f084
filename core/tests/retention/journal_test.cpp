// The candidate digest (against a script that computes it on its own), the journal payload
// and the reading of the journal row, on a real archive.

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "journal.hpp"
#include "retention_fixture.hpp"
#include "vantrel/common/crypto.hpp"
#include "vantrel/common/hex.hpp"
#include "vantrel/common/process.hpp"

namespace vantrel::retention {
namespace {

using testing::RetentionTest;

// Runs `program` with `input` on its standard input; its standard output.
std::string run_with_input(const std::string& program, const std::vector<std::string>& args, const std::string& input) {
  auto spawned = ChildProcess::spawn({program, args});
  EXPECT_TRUE(spawned) << program;
  if (!spawned) return {};
  // The whole input is written before any output is read, so this suits short input such as a key
  // line; with large data on both sides, parent and child could each wait on a full pipe.
  EXPECT_TRUE(write_all(spawned->input.get(), crypto::as_bytes(input)));
  // Closing the pipe gives the child end of file, which a program that reads its input to the end
  // waits for.
  spawned->input.reset();
  std::string output;
  std::array<std::uint8_t, 4096> buffer{};
  for (;;) {
    auto n = read_some(spawned->output.get(), buffer);
    if (!n || *n == 0) break;
    output.append(reinterpret_cast<const char*>(buffer.data()), *n);
  }
  // Waiting comes after the output is drained, since a child blocked on a full output pipe would
  // not exit.
  EXPECT_EQ(spawned->process.wait(), 0) << program;
  return output;
}

// Seventeen significant digits bring a double back exactly, so the script works with the same bits
// as the C++ code. With fewer digits, 100.00000000000001 could turn into 100.
std::string cutoff_text(double cutoff) {
  char text[64];
  std::snprintf(text, sizeof text, "%.17g", cutoff);
  return text;
}

class JournalTest : public RetentionTest {
 protected:
  // Computes the digest on the write connection while holding the write state. A failure is
  // recorded and gives a default digest, so the caller's comparison goes on.
  CandidateDigest digest_at(double cutoff) {
    auto state = store().lock_write_state();
    auto digest = compute_retention_candidate_digest(state->write_connection, cutoff);
    EXPECT_TRUE(digest) << (digest ? "" : digest.error().display());
    return digest ? *digest : CandidateDigest{};
  }
  // Replaces the journal row with one carrying the given text as it stands, including text that
  // the parser refuses.
  void put_journal(const std::string& payload) {
    exec("DELETE FROM storage_cleanup_journal");
    auto state = store().lock_write_state();
    // The row gets a fresh operation id, unrelated to the one inside the payload, so a reader that
    // took the id from the row would return a different value.
    const std::string operation = uuid_v4();
    ASSERT_TRUE(upsert_cleanup_journal(state->write_connection,
                                       {state->archive_instance_id, operation, 1, 1, payload, 1700000000.0}));
  }
};

TEST_F(JournalTest, CandidateDigestMatchesAnIndependentComputation) {
  // Ties in time, names beyond ASCII, a frame kept only for an export, usage on both sides.
  add_frame("b.webp", 100.0);
  // Added after b.webp with the same time, so insertion order and name order disagree and a digest
  // that broke the tie differently from the script would not match.
  add_frame("a.webp", 100.0);
  add_frame("ünïcode 名前.webp", 150.5);
  add_frame("dep.webp", 120.0);
  exec("UPDATE snapshot_index SET is_export_dependency = 1 WHERE filename = 'dep.webp'");
  add_frame("late.webp", 400.0);
  for (double t : {90.0, 200.0, 100.0, 500.0}) add_usage(t);
  // 100.0 and the next double above it test the boundary at the tied rows. 50.0 lies below every
  // row, 1e12 above them, and -1e15 adds a negative number, whose sign is part of the hashed bits.
  const std::vector<double> cutoffs = {50.0, 100.0, 100.00000000000001, 151.0, 300.0, 1e12, -1e15};
  std::vector<std::string> args = {VANTREL_SOURCE_DIR "/core/tests/retention/candidate_digest.py", db_path().string()};
  for (double c : cutoffs) args.push_back(cutoff_text(c));
  // The key goes through standard input and not the argument list. The script answers with one
  // line per cut-off, in the order of the arguments.
  std::istringstream expected(run_with_input("/usr/bin/python3", args, to_hex(key_) + "\n"));
  for (double c : cutoffs) {
    std::string line;
    ASSERT_TRUE(std::getline(expected, line)) << "no answer for " << c;
    const CandidateDigest ours = digest_at(c);
    EXPECT_EQ(std::to_string(ours.snapshots) + " " + std::to_string(ours.app_usage) + " " + ours.digest, line)
        << "cut-off " << cutoff_text(c);
  }
}

TEST_F(JournalTest, DigestBindsTheCutOffAndOnlyVisibleFrames) {
  // No candidates: the tag and the cut-off's bits alone.
  const CandidateDigest none = digest_at(10.0);
  EXPECT_EQ(none.snapshots, 0u);
  EXPECT_EQ(none.app_usage, 0u);
  // 10.0 is the double 0x4024000000000000, hashed with its highest byte first. The explicit length
  // of 8 is needed because the string would otherwise end at the first zero byte.
  const std::string prefix = std::string("VantrelRetentionReview/v1") + std::string("\x40\x24\0\0\0\0\0\0", 8);
  EXPECT_EQ(none.digest, to_hex(crypto::sha256(prefix)));
  add_frame("a.webp", 20.0);
  add_frame("dep.webp", 21.0);
  exec("UPDATE snapshot_index SET is_export_dependency = 1 WHERE filename = 'dep.webp'");
  // Two cut-offs selecting the same rows still differ.
  const CandidateDigest first = digest_at(30.0), second = digest_at(31.0);
  // Two frames start before 30.0, but the export dependency is left out of the count.
  EXPECT_EQ(first.snapshots, 1u);
  EXPECT_NE(first.digest, second.digest);
  // The hidden frame is neither counted nor hashed: removing it changes nothing.
  exec("DELETE FROM snapshot_index WHERE filename = 'dep.webp'");
  EXPECT_EQ(digest_at(30.0).digest, first.digest);
}

TEST_F(JournalTest, PayloadIsCompactWithItsKeysInOrderAndReadsBack) {
  const CleanupJournalPayload payload{*parse_uuid("0f8fad5b-d9cb-469f-a165-70867728950e"), CleanupKind::FiniteRetention,
                                      1700000000.5, std::string(64, 'a'), 300, 7};
  const std::string text = write_cleanup_journal_payload(payload);
  // Compared as exact text, so a change in key order, spacing or number format fails here even if
  // the payload would still read back.
  EXPECT_EQ(text, "{\"operation_id\":\"0f8fad5b-d9cb-469f-a165-70867728950e\",\"kind\":\"finiteRetention\","
                  "\"cutoff_unix_secs\":1700000000.5,\"candidate_digest\":\"" + std::string(64, 'a') +
                      "\",\"deleted_snapshots\":300,\"deleted_app_usage\":7}");
  EXPECT_EQ(parse_cleanup_journal_payload(text), payload);
  for (CleanupKind kind : {CleanupKind::StorageCap, CleanupKind::QuickClean, CleanupKind::DeleteAll}) {
    CleanupJournalPayload other = payload;
    other.kind = kind;
    // This sum is 0.30000000000000004, not 0.3, so it reads back equal only if the writer keeps
    // full precision.
    other.cutoff_unix_secs = 0.1 + 0.2;
    EXPECT_EQ(parse_cleanup_journal_payload(write_cleanup_journal_payload(other)), other);
  }
}

TEST_F(JournalTest, UnreadablePayloadsReadAsNoJournal) {
  const std::string id = "\"operation_id\":\"0f8fad5b-d9cb-469f-a165-70867728950e\"";
  // The cases below cut this text at its key names, so the names and their order here must stay in
  // step with those searches.
  const std::string rest = "\"kind\":\"finiteRetention\",\"cutoff_unix_secs\":5.0,\"candidate_digest\":\"d\","
                           "\"deleted_snapshots\":1,\"deleted_app_usage\":2";
  struct Case {
    const char* why;
    std::string text;
    bool readable;
  };
  // Each unreadable case departs from the complete one in a single point. The second case shows
  // what is tolerated: an unknown key, another key order and a cut-off written as an integer.
  const std::vector<Case> cases = {
      {"complete", "{" + id + "," + rest + "}", true},
      {"unknown keys are skipped", "{\"extra\":[1],\"cutoff_unix_secs\":5," + id + "," + rest.substr(rest.find("\"candidate")) +
                                       ",\"kind\":\"quickClean\"}", true},
      {"missing deleted_app_usage", "{" + id + ",\"kind\":\"finiteRetention\",\"cutoff_unix_secs\":5.0,"
                                    "\"candidate_digest\":\"d\",\"deleted_snapshots\":1}", false},
      {"repeated key", "{" + id + "," + id + "," + rest + "}", false},
      {"unknown kind", "{" + id + ",\"kind\":\"FiniteRetention\"" + rest.substr(rest.find(",\"cutoff")) + "}", false},
      {"operation id not a UUID", "{\"operation_id\":\"0f8fad5b\"," + rest + "}", false},
      {"negative count", "{" + id + "," + rest.substr(0, rest.find("\"deleted_snapshots")) +
                             "\"deleted_snapshots\":-1,\"deleted_app_usage\":2}", false},
      {"fractional count", "{" + id + "," + rest.substr(0, rest.find("\"deleted_snapshots")) +
                               "\"deleted_snapshots\":1.0,\"deleted_app_usage\":2}", false},
      {"cut-off as text", "{" + id + ",\"kind\":\"finiteRetention\",\"cutoff_unix_secs\":\"5\"" +
                              rest.substr(rest.find(",\"candidate")) + "}", false},
      {"malformed", "{" + id + "," + rest, false},
      {"not an object", "[1,2]", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_cleanup_journal_payload(c.text).has_value(), c.readable) << c.why;
    put_journal(c.text);
    auto read = read_cleanup_journal(store());
    // An unreadable payload is not an error: the read succeeds and holds no journal, just as when
    // there is no row.
    ASSERT_TRUE(read) << c.why;
    EXPECT_EQ(read->has_value(), c.readable) << c.why;
  }
}

TEST_F(JournalTest, ReadingLooksAtThePayloadAlone) {
  auto none = read_cleanup_journal(store());
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());
  const CleanupJournalPayload payload{*parse_uuid(uuid_v4()), CleanupKind::FiniteRetention, 42.0, "x", 1, 0};
  put_journal(write_cleanup_journal_payload(payload));
  // Changes the stored hash but not the payload; the read below still returns the same journal,
  // because it goes by the payload text alone.
  exec("UPDATE storage_cleanup_journal SET payload_sha256 = zeroblob(32)");
  auto read = read_cleanup_journal(store());
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, payload);
  // A closed archive must come back as an error, so that callers can tell it from an archive
  // without a journal.
  store().lock_write_state()->write_connection.close();
  auto closed = read_cleanup_journal(store());
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().kind, archive::ArchiveErrorKind::Closed);
}

}  // namespace
}  // namespace vantrel::retention
