#include "journal.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <system_error>

#include "vantrel/common/files.hpp"
#include "vantrel/common/hex.hpp"
#include "vantrel/common/json.hpp"
#include "vantrel/common/process.hpp"
#include "vantrel/common/text.hpp"

namespace vantrel::backup {
namespace {

BackupResult<void> write_slot(const std::filesystem::path& path, std::string_view content) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!fd.valid()) return fail(BackupError::io(os_error_text(errno)));
  if (auto r = write_all(fd.get(), crypto::as_bytes(content)); !r) return fail(BackupError::io(r.error().message));
  if (::fsync(fd.get()) != 0) return fail(BackupError::io(os_error_text(errno)));
  if (::close(fd.release()) != 0) return fail(BackupError::io(os_error_text(errno)));
  return {};
}

struct RecordPaths {
  std::string backup;
  std::string key;
};

BackupResult<RecordPaths> record_paths(const PublicationRecord& record) {
  RecordPaths paths{record.backup_path.string(), record.key_path.string()};
  if (!is_valid_utf8(paths.backup) || !is_valid_utf8(paths.key)) {
    return fail(BackupError::io("path contains invalid UTF-8 characters"));
  }
  return paths;
}

// The members in record order; the same calls give the authenticated and the stored form.
void put_record(json::Writer& out, const PublicationRecord& record, const RecordPaths& paths) {
  out.begin_object()
      .key("magic").value(kPublicationMagic)
      .key("version").value(std::uint64_t{kPublicationVersion})
      .key("generation").value(record.generation)
      .key("operation_id").value(format_uuid(record.operation_id))
      .key("backup_id").value(format_uuid(record.backup_id))
      .key("phase").value(publication_phase_name(record.phase))
      .key("backup_path").value(paths.backup)
      .key("key_path").value(paths.key)
      .end_object();
}

}  // namespace

std::string_view publication_phase_name(PublicationPhase phase) {
  switch (phase) {
    case PublicationPhase::Staging: return "Staging";
    case PublicationPhase::Prepared: return "Prepared";
    case PublicationPhase::KeyPublished: return "KeyPublished";
    case PublicationPhase::PairPublished: return "PairPublished";
    case PublicationPhase::Verified: return "Verified";
  }
  return "Staging";
}

BackupResult<void> publish_journal_phase(PublicationJournal& journal, PublicationPhase phase,
                                         const UuidBytes& operation_id, const UuidBytes& backup_id,
                                         const std::filesystem::path& backup_path,
                                         const std::filesystem::path& key_path) {
  if (!journal.folder_) return {};
  const PublicationRecord record{journal.next_generation_++, operation_id, backup_id, phase, backup_path, key_path};
  return write_publication_record(journal, record);
}

BackupResult<void> write_publication_record(PublicationJournal& journal, const PublicationRecord& record) {
  if (!journal.folder_) return {};
  std::error_code ec;
  std::filesystem::create_directories(*journal.folder_, ec);
  if (ec) return fail(BackupError::io(os_error_text(ec.value())));

  auto paths = record_paths(record);
  if (!paths) return fail(paths.error());
  json::Writer compact;
  put_record(compact, record, *paths);
  std::string authenticated(kPublicationDomain);
  authenticated.push_back('\0');
  authenticated += compact.text();
  const auto mac = crypto::hmac_sha256(journal.key_.span(), crypto::as_bytes(authenticated));

  json::Writer envelope(2);
  envelope.begin_object().key("record");
  put_record(envelope, record, *paths);
  envelope.key("hmac_sha256_hex").value(to_hex(mac)).end_object();

  const char* slot = journal.next_slot_a_ ? "slot-a.json" : "slot-b.json";
  journal.next_slot_a_ = !journal.next_slot_a_;
  return write_slot(*journal.folder_ / slot, envelope.text());
}

}  // namespace vantrel::backup
