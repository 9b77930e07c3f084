#pragma once
// The publication journal of one export: two slot files written alternately, one record per
// phase, each authenticated with HMAC-SHA256 keyed by the archive's key (never written).
// Nothing reads the slots back; after a crash the slot with the export's highest generation
// names the last phase it reached.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "vantrel/backup/error.hpp"
#include "vantrel/common/crypto.hpp"
#include "vantrel/common/uuid.hpp"

namespace vantrel::backup {

enum class PublicationPhase { Staging, Prepared, KeyPublished, PairPublished, Verified };
std::string_view publication_phase_name(PublicationPhase phase);

inline constexpr std::string_view kPublicationMagic = "VANTREL_BACKUP_PUBLICATION";
inline constexpr std::uint32_t kPublicationVersion = 2;
// Begins the authenticated bytes, followed by one zero byte and the compact record.
inline constexpr std::string_view kPublicationDomain = "VantrelBackupPublication/v2";

struct PublicationRecord {
  std::uint64_t generation = 0;
  UuidBytes operation_id{};
  UuidBytes backup_id{};
  PublicationPhase phase = PublicationPhase::Staging;
  std::filesystem::path backup_path;
  std::filesystem::path key_path;
};

class PublicationJournal {
 public:
  // Without a folder every call succeeds and writes nothing.
  PublicationJournal() = default;
  PublicationJournal(std::filesystem::path folder, crypto::SecretBuffer key)
      : folder_(std::move(folder)), key_(std::move(key)) {}

  [[nodiscard]] const std::optional<std::filesystem::path>& folder() const { return folder_; }

 private:
  friend BackupResult<void> publish_journal_phase(PublicationJournal&, PublicationPhase, const UuidBytes&,
                                                  const UuidBytes&, const std::filesystem::path&,
                                                  const std::filesystem::path&);
  friend BackupResult<void> write_publication_record(PublicationJournal&, const PublicationRecord&);

  std::optional<std::filesystem::path> folder_;
  crypto::SecretBuffer key_;  // a copy of the archive key, wiped with the journal
  std::uint64_t next_generation_ = 1;
  bool next_slot_a_ = true;
};

// Records `phase` with the next generation (consumed even when the write fails).
BackupResult<void> publish_journal_phase(PublicationJournal& journal, PublicationPhase phase,
                                         const UuidBytes& operation_id, const UuidBytes& backup_id,
                                         const std::filesystem::path& backup_path,
                                         const std::filesystem::path& key_path);

// Creates the folder, then replaces the next slot in place with the envelope, flushed. A
// path that is not valid UTF-8 is Io "path contains invalid UTF-8 characters".
BackupResult<void> write_publication_record(PublicationJournal& journal, const PublicationRecord& record);

}  // namespace vantrel::backup
