/*
 * Fills an archive with known rows, turns it into backup pairs and lets tests alter or inspect
 * them. A test calls seed(), describes the files with request() and gets a pair from
 * export_pair(). To tamper, it takes copies from copy_pair(), changes rows through open_keyed()
 * and exec_on(), closes that connection and then calls reseal(), so the manifest matches the
 * changed rows again. Checks that must not lean on the library's own hashing go through
 * decrypt_with_shell() and a Python script started by run_command().
 */
#pragma once
// A real encrypted source archive with frames, labels, notes and application usage, and the
// tools the backup tests share: exporting a pair, reopening a copy read-write with its key
// to tamper with it, resealing a tampered copy, and the independent oracles (the sqlcipher
// shell and /usr/bin/python3).

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "archive_fixture.hpp"
#include "metadata.hpp"
#include "vantrel/archive/keying.hpp"
#include "vantrel/archive/labels.hpp"
#include "vantrel/archive/notes.hpp"
#include "vantrel/archive/writes.hpp"
#include "vantrel/backup/export.hpp"
#include "vantrel/backup/format.hpp"
#include "vantrel/backup/manifest.hpp"
#include "vantrel/testing/files.hpp"

namespace vantrel::backup::testing {

namespace fs = std::filesystem;
using archive::ArchiveStore;
using archive::Connection;

// Only the name is used: the seeded voice note carries it, and the range test expects it back
// unchanged. No audio file is written for it here.
inline const std::string kVoiceFile = "voice_0123456789abcdef0123456789abcdef.vtaudio";

// Runs a shell command line; its standard output, and its exit status in `status`.
inline std::string run_command(const std::string& command, int& status) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) {
    status = -1;
    return out;
  }
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) out.append(buffer, n);
  status = ::pclose(pipe);
  return out;
}

inline std::string oracle_script(const std::string& name) {
  return std::string(VANTREL_SOURCE_DIR) + "/core/tests/backup/oracle/" + name;
}

// The mask keeps the permission bits and drops the file type, so a private regular file compares
// equal to 0600. A path that can't be read gives 0, which fails such a comparison.
inline unsigned file_mode(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

// The folder's entries by name.
inline std::vector<std::string> entries_of(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  // With the error code, a folder that doesn't exist gives an empty list instead of an exception;
  // tests for steps that fail before the folders are made count on that. Directory order is
  // unspecified, hence the sort.
  for (const auto& entry : fs::directory_iterator(folder, ec)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The fixture doesn't call seed() itself. ExportTest does so in its SetUp, while CrashTest fills
// the archive with its own frames and relies on exact row counts.
class BackupTest : public archive::testing::ArchiveTest {
 protected:
  // Five frames at 100 to 500 (one without text, one with its thumbnail still in sqlar), two
  // labels in use and one unused, a typed and a voice note, and usage around the frames.
  void seed() {
    // The space after \xa9 also ends the hex escape; a letter from a to f directly behind it would
    // be read as part of the number.
    frame("a.webp", 100.0, 2.0, "hello caf\xc3\xa9 world", true);
    frame("b.webp", 200.0, 3.0, "second quarterly budget", true);
    frame("c.webp", 300.0, 1.5, std::nullopt, false);
    frame("d.webp", 400.0, 2.5, "fourth zanzibar frame", true);
    frame("e.webp", 500.0, 4.0, "fifth frame text", false);
    // The bytes differ from the 07070707 that frame() stores, so a test can tell which of the two
    // places an exported thumbnail came from.
    exec("UPDATE sqlar SET thumbnail = x'0a0b0c' WHERE name = 'e.webp'; DELETE FROM sqlar_thumbnails WHERE name = 'e.webp';");
    work_ = label("Work", "#ff0000", 10.0);
    travel_ = label("Travel", "#00ff00", 11.0);
    label("Unused", "#0000ff", 12.0);
    attach("a.webp", work_);
    attach("b.webp", work_);
    attach("d.webp", travel_);
    note({"typed note on a", std::nullopt, std::nullopt, 20.0, std::nullopt, "a.webp"});
    note({std::nullopt, kVoiceFile, "spoken words on b", 21.0, 1, "b.webp"});
    // The frames cover 100 to 504, the last one starting at 500 and lasting 4 seconds. So 150 and
    // 450 belong to a whole export, and 50 and 510 lie just outside it.
    for (double t : {50.0, 150.0, 450.0, 510.0}) {
      ASSERT_TRUE(archive::insert_app_usage(store(), t, "exe:editor", "Editor", "a window"));
    }
  }

  void frame(const std::string& name, double start, double duration, std::optional<std::string> text, bool fingerprint) {
    static const std::vector<std::uint8_t> thumb = {7, 7, 7, 7};
    static const std::vector<std::uint8_t> print = {1, 2, 3, 4, 5, 6, 7, 8};
    std::vector<std::uint8_t> data(64);
    // The first letter of the name shifts the pattern, so the images differ: a.webp holds 97 to
    // 160 and b.webp 98 to 161.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(name[0] + i);
    archive::NewSnapshot s;
    s.filename = name;
    s.data = data;
    s.thumbnail = thumb;
    s.start_time = start;
    s.duration = duration;
    s.display_id = 1;
    s.display_width = 1920;
    s.display_height = 1080;
    s.bundle_id = "exe:editor";
    s.app_name_at_capture = "Editor";
    if (fingerprint) s.fingerprint = print;
    auto r = archive::insert_snapshot(store(), s);
    ASSERT_TRUE(r) << r.error().display();
    // The text is saved second because it needs the id that the insert returned.
    if (text) {
      ASSERT_TRUE(archive::save_ocr_result(store(), r->snapshot_id, *text, {{"box", 0.1, 0.2, 0.3, 0.1}}, start + 1.0));
    }
  }

  // GoogleTest's ASSERT macros work only in functions returning void, so this one uses EXPECT and
  // gives -1 when the label could not be created.
  std::int64_t label(const std::string& name, const std::string& color, double created) {
    auto r = archive::create_label(store(), name, color, created);
    EXPECT_TRUE(r) << (r ? "" : r.error().display());
    return r ? *r : -1;
  }
  void attach(const std::string& filename, std::int64_t label_id) {
    ASSERT_TRUE(archive::attach_label_to_segment(store(), filename, label_id, 30.0));
  }
  void note(archive::NewNote n) { ASSERT_TRUE(archive::create_note(store(), n)); }

  [[nodiscard]] BackupExportRequest request(const std::string& stem, std::optional<double> start = std::nullopt,
                                            std::optional<double> end = std::nullopt) const {
    BackupExportRequest r;
    r.range_start = start;
    r.range_end = end;
    // The pair goes to `out` and the journal to a folder of its own, so a listing of `out` shows
    // nothing but what the export left of the pair.
    r.backup_path = folder_ / "out" / (stem + ".vantrelbackup");
    r.key_path = folder_ / "out" / (stem + ".vantrelkey");
    r.journal_folder = folder_ / "journal";
    r.machine_name = "test-host";
    r.program_version = "2.3.2";
    r.build_number = 248;
    return r;
  }

  BackupExportOutcome export_pair(const BackupExportRequest& r) {
    auto outcome = create_backup(store(), r);
    EXPECT_TRUE(outcome) << (outcome ? "" : describe_backup_error(outcome.error()));
    return outcome ? *outcome : BackupExportOutcome{};
  }

  // A new, empty archive beside the source.
  ArchiveStore make_archive(const std::string& name) {
    auto created = archive::create_archive(folder_ / name / "vantrel.db", key_, clock_);
    EXPECT_TRUE(created) << (created ? "" : created.error().display());
    return std::move(*created);
  }

  std::int64_t work_ = 0;
  std::int64_t travel_ = 0;

  // A copy of the pair under `stem`, for tampering.
  std::pair<fs::path, fs::path> copy_pair(const BackupExportOutcome& pair, const std::string& stem) {
    const fs::path dir = folder_ / "copies";
    fs::create_directories(dir);
    const fs::path backup = dir / (stem + ".vantrelbackup");
    const fs::path key = dir / (stem + ".vantrelkey");
    // A second copy under the same stem replaces the first, while the exported pair itself stays
    // untouched.
    fs::copy_file(pair.backup_path, backup, fs::copy_options::overwrite_existing);
    fs::copy_file(pair.key_path, key, fs::copy_options::overwrite_existing);
    return {backup, key};
  }
};

inline std::string key_text(const fs::path& key_path) { return vantrel::testing::file_text(key_path); }

// Opens a backup read-write with its key (tampering and inspection).
inline Connection open_keyed(const fs::path& backup, const fs::path& key_path) {
  auto c = Connection::open(backup.string(), 0x00000002 /* SQLITE_OPEN_READWRITE */);
  EXPECT_TRUE(c);
  const std::string key = key_text(key_path);
  // SQLCipher needs the key before the first statement that reads a page, so nothing may run on
  // the connection ahead of this.
  EXPECT_TRUE(archive::apply_archive_key(*c, key));
  return std::move(*c);
}

inline void exec_on(Connection& c, const std::string& sql) {
  auto r = c.execute_batch(sql);
  ASSERT_TRUE(r) << sql << ": " << r.error().message;
}

inline std::int64_t int_on(Connection& c, const std::string& sql) {
  auto r = c.query_int(sql);
  EXPECT_TRUE(r) << sql << ": " << (r ? "" : r.error().message);
  // No count is ever -1, so a failed query can't pass for an expected number.
  return r ? *r : -1;
}

inline std::map<std::string, std::string> metadata_of(Connection& c) {
  std::map<std::string, std::string> out;
  // A failed step ends the loop just like the last row does, so a read that breaks off gives a
  // smaller map. The export test therefore checks the number of entries too.
  auto stmt = c.prepare("SELECT key, value FROM backup_metadata");
  while (stmt && stmt->step().value_or(false)) out[stmt->column_text(0)] = stmt->column_text(1);
  return out;
}

// Rebuilds the manifest and the stored root after a tamper, so that only what the tamper
// changed beyond the manifest is left for the reader to find.
inline void reseal(const fs::path& backup, const fs::path& key_path) {
  Connection c = open_keyed(backup, key_path);
  auto m = metadata_of(c);
  ManifestHeader h;
  // The header is read back from the backup's own metadata. Each of these rows must still be
  // present and well formed, since the parsed values are used directly.
  h.backup_id = *parse_uuid(m["backup_id"]);
  h.source_schema_version = static_cast<std::int32_t>(*parse_metadata_signed(m["source_schema_version"]));
  h.source_readiness_generation = *parse_metadata_count(m["source_readiness_generation"]);
  h.source_archive_instance_id = *parse_uuid(m["source_archive_instance_id"]);
  h.source_protected_content_generation = *parse_metadata_signed(m["source_protected_content_generation"]);
  h.selection_segment_count = *parse_metadata_count(m["selection_segment_count"]);
  h.dependency_segment_count = *parse_metadata_count(m["dependency_segment_count"]);
  h.segment_count = *parse_metadata_count(m["segment_count"]);
  h.count_labels = *parse_metadata_count(m["count_labels"]);
  h.count_segment_labels = *parse_metadata_count(m["count_segment_labels"]);
  h.count_notes = *parse_metadata_count(m["count_notes"]);
  h.count_segment_notes = *parse_metadata_count(m["count_segment_notes"]);
  h.count_app_usage = *parse_metadata_count(m["count_app_usage"]);
  for (auto [key, out] : {std::pair{"range_start", &h.range_start}, std::pair{"range_end", &h.range_end},
                          std::pair{"selection_range_start", &h.selection_range_start},
                          std::pair{"selection_range_end", &h.selection_range_end}}) {
    // A range value that isn't a finite number ends the function here, before the manifest has
    // been touched.
    ASSERT_EQ(parse_metadata_float(m[key], *out), FloatReading::Finite);
  }
  // The old entries go first, so none from before the tamper remains beside the rebuilt ones.
  exec_on(c, "DELETE FROM backup_manifest");
  auto root = hash_backup_manifest(c, ManifestMode::Build, h);
  ASSERT_TRUE(root) << describe_backup_error(root.error());
  // Only the root is stored anew. The counts stay as they were, so a tamper that adds or removes
  // rows still disagrees with them.
  exec_on(c, "UPDATE backup_metadata SET value = '" + *root + "' WHERE key = 'manifest_root_sha256'");
}

// The backup decrypted into a plain file by the sqlcipher shell.
inline fs::path decrypt_with_shell(const fs::path& backup, const fs::path& key_path, const fs::path& plain) {
  // The shell works on a copy, so the backup under test is not opened by it.
  const fs::path copy = plain.string() + ".encrypted";
  fs::copy_file(backup, copy, fs::copy_options::overwrite_existing);
  std::error_code ignored;
  // ATTACH would open an existing file, and the export would then collide with the tables already
  // in it.
  fs::remove(plain, ignored);
  const std::string script = "PRAGMA key = \"x'" + key_text(key_path) + "'\";\n" + "ATTACH DATABASE '" +
                             plain.string() + "' AS plaintext KEY '';\n" +
                             "SELECT sqlcipher_export('plaintext');\nDETACH DATABASE plaintext;\n";
  vantrel::testing::put_text(plain.string() + ".sql", script);
  int status = 0;
  run_command("sqlcipher '" + copy.string() + "' < '" + plain.string() + ".sql' 2>&1", status);
  EXPECT_EQ(status, 0);
  return plain;
}

}  // namespace vantrel::backup::testing
