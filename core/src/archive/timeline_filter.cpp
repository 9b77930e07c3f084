#include "vantrel/archive/timeline_filter.hpp"

#include <algorithm>

#include "vantrel/common/text.hpp"

namespace vantrel::archive {
namespace {

std::string next_placeholder(std::vector<SqlValue>& values, SqlValue value) {
  values.push_back(std::move(value));
  return "?" + std::to_string(values.size());
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += separator;
    out += parts[i];
  }
  return out;
}

}  // namespace

std::vector<std::string> TimelineFilterSpec::effective_bundle_ids() const {
  std::vector<std::string> ids;
  for (const std::string& id : bundleIds) {
    const std::string_view trimmed = trim_white_space(id);
    if (!trimmed.empty()) ids.emplace_back(trimmed);
  }
  if (bundleId) {
    const std::string_view trimmed = trim_white_space(*bundleId);
    if (!trimmed.empty() && std::find(ids.begin(), ids.end(), trimmed) == ids.end()) ids.emplace_back(trimmed);
  }
  return ids;
}

std::vector<std::int64_t> TimelineFilterSpec::effective_label_ids() const {
  std::vector<std::int64_t> ids = labelIds;
  if (labelId && std::find(ids.begin(), ids.end(), *labelId) == ids.end()) ids.push_back(*labelId);
  return ids;
}

bool TimelineFilterSpec::is_empty() const {
  if (startTime || endTime) return false;
  if (!effective_bundle_ids().empty()) return false;
  if (!effective_label_ids().empty()) return false;
  return !onlyWithNotes;
}

std::string CompiledTimelineFilter::condition() const { return join(clauses, " AND "); }

void build_timeline_filter_sql(const TimelineFilterSpec& filter, std::vector<std::string>& clauses,
                               std::vector<SqlValue>& values) {
  if (filter.startTime) {
    const double s = *filter.startTime;
    const std::string early = next_placeholder(values, SqlValue::of(s - 3600.0));
    const std::string bound = next_placeholder(values, SqlValue::of(s));
    clauses.push_back("si.start_time >= " + early + " AND (si.start_time + MAX(COALESCE(si.duration, 0.0), 1.0)) >= " +
                      bound);
  }
  if (filter.endTime) {
    clauses.push_back("si.start_time <= " + next_placeholder(values, SqlValue::of(*filter.endTime)));
  }
  const std::vector<std::string> bundles = filter.effective_bundle_ids();
  if (!bundles.empty()) {
    std::vector<std::string> placeholders;
    bool admits_unknown = false;
    for (const std::string& id : bundles) {
      admits_unknown = admits_unknown || id == "unknown";
      placeholders.push_back(next_placeholder(values, SqlValue::of(id)));
    }
    const std::string list = join(placeholders, ", ");
    clauses.push_back(admits_unknown ? "(si.bundle_id IS NULL OR si.bundle_id IN (" + list + "))"
                                     : "si.bundle_id IN (" + list + ")");
  }
  const std::vector<std::int64_t> labels = filter.effective_label_ids();
  if (!labels.empty()) {
    std::vector<std::string> placeholders;
    for (std::int64_t id : labels) placeholders.push_back(next_placeholder(values, SqlValue::of(id)));
    clauses.push_back(
        "EXISTS(SELECT 1 FROM segment_labels sl WHERE sl.segment_filename = si.filename AND sl.label_id IN (" +
        join(placeholders, ", ") + "))");
  }
  if (filter.onlyWithNotes) {
    clauses.emplace_back("EXISTS(SELECT 1 FROM segment_notes sn WHERE sn.segment_filename = si.filename)");
  }
}

CompiledTimelineFilter compile_timeline_filter(const TimelineFilterSpec& filter) {
  CompiledTimelineFilter compiled;
  compiled.clauses.emplace_back(kVisibleClause);
  build_timeline_filter_sql(filter, compiled.clauses, compiled.values);
  return compiled;
}

}  // namespace vantrel::archive
