/*
 * Declares the operations that create, change, delete, attach, detach and count labels. Each works
 * on an ArchiveStore passed by const reference and reports failure through ArchiveResult, so
 * callers must check the result even where it carries no value.
 */
#pragma once
// Named, coloured labels and their links to frames.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vantrel/archive/store.hpp"
#include "vantrel/archive/timeline_filter.hpp"

namespace vantrel::archive {

struct LabelSummary {
  std::int64_t id = 0;
  std::string name;
  std::string color;
  std::int64_t frameCount = 0;  // visible frames, within the filter, that carry the label
  friend bool operator==(const LabelSummary&, const LabelSummary&) = default;
};

ArchiveResult<std::int64_t> create_label(const ArchiveStore& store, std::string_view name, std::string_view color,
                                         double created_at);
ArchiveResult<void> update_label(const ArchiveStore& store, std::int64_t label_id, std::string_view name,
                                 std::string_view color);
ArchiveResult<void> delete_label(const ArchiveStore& store, std::int64_t label_id);
// The frame is named by its filename and the label by its id. Attaching takes a creation time for
// the link, separate from the one given to create_label; detaching needs none.
ArchiveResult<void> attach_label_to_segment(const ArchiveStore& store, std::string_view filename, std::int64_t label_id,
                                            double created_at);
ArchiveResult<void> detach_label_from_segment(const ArchiveStore& store, std::string_view filename, std::int64_t label_id);
ArchiveResult<std::vector<LabelSummary>> list_labels_with_counts(const ArchiveStore& store, const TimelineFilterSpec& filter);

}  // namespace vantrel::archive
