#include "vantrel/records/events.hpp"

#include "vantrel/records/write.hpp"

namespace vantrel::records {
namespace {

template <class V>
std::string one_member(std::string_view key, const V& value) {
  json::Writer out;
  out.begin_object().key(key).value(value).end_object();
  return out.take();
}

}  // namespace

std::string empty_payload() { return "{}"; }

std::string frame_captured_payload(const archive::SavedKeyframeReceipt& receipt) {
  json::Writer out;
  out.begin_object();
  out.key("snapshotId").value(receipt.snapshot_id);
  out.key("filename").value(receipt.filename);
  out.key("frame");
  write_json(out, receipt.frame_summary);
  out.end_object();
  return out.take();
}

std::string screen_lock_payload(bool locked) { return one_member("screenLocked", locked); }

std::string ocr_indexed_payload(std::int64_t snapshot_id) { return one_member("snapshotId", snapshot_id); }

std::string open_modal_payload(std::string_view modal) { return one_member("modal", modal); }

std::string shortcut_payload(std::string_view action) { return one_member("action", action); }

}  // namespace vantrel::records
