#include "vantrel/records/frames.hpp"

#include "vantrel/ocr/protocol.hpp"
#include "vantrel/records/write.hpp"

namespace vantrel::records {

void write_json(json::Writer& out, const archive::SnapshotRow& frame) {
  out.begin_object();
  out.key("id").value(frame.id);
  out.key("filename").value(frame.filename);
  out.key("startTime").value(frame.start_time);
  out.key("duration").value(frame.duration);
  out.key("bundleId").value(frame.bundle_id);
  out.key("appName").value(frame.app_name_at_capture);
  out.key("displayWidth").value(frame.display_width);
  out.key("displayHeight").value(frame.display_height);
  out.key("hasNote").value(frame.has_note);
  out.key("hasVoiceNote").value(frame.has_voice_note);
  out.key("labelIds");
  write_json(out, frame.label_ids);
  out.end_object();
}

void write_json(json::Writer& out, const archive::TimelinePage& window) {
  out.begin_object();
  out.key("totalCount").value(window.total_count);
  out.key("windowStart").value(window.window_start);
  out.key("frames");
  write_json(out, window.rows);
  out.end_object();
}

void write_json(json::Writer& out, const archive::LocatedSnapshot& found) {
  out.begin_object();
  out.key("index").value(found.position);
  out.key("frame");
  write_json(out, found.row);
  out.end_object();
}

void write_json(json::Writer& out, const ocr::TextRegion& region) { ocr::write_text_region(out, region); }

void write_json(json::Writer& out, const SearchHit& hit) {
  out.begin_object();
  out.key("snapshotId").value(hit.snapshot_id);
  out.key("filename").value(hit.filename);
  out.key("startTime").value(hit.start_time);
  out.key("matchedMode").value(hit.matched_mode);
  out.key("matchSources");
  write_json(out, hit.match_sources);
  out.key("snippet").value(hit.snippet);
  out.key("highlightRegions");
  write_json(out, hit.highlight_regions);
  out.end_object();
}

void write_json(json::Writer& out, const SearchResults& results) {
  out.begin_object();
  out.key("hits");
  write_json(out, results.hits);
  out.key("matchingFrames");
  write_json(out, results.matching_frames);
  out.key("smartExactFallback").value(results.smart_exact_fallback);
  out.end_object();
}

void write_json(json::Writer& out, const archive::TemporalAppSpan& span) {
  out.begin_object();
  out.key("canonicalId").value(span.canonicalId);
  out.key("displayName").value(span.displayName);
  out.key("seconds").value(span.seconds);
  out.key("targetFilename").value(span.targetFilename);
  out.key("targetStartTime").value(span.targetStartTime);
  out.end_object();
}

void write_json(json::Writer& out, const archive::TemporalNoteRef& note) {
  out.begin_object();
  out.key("id").value(note.id);
  out.key("preview").value(note.preview);
  out.key("hasAudio").value(note.hasAudio);
  out.key("createdAt").value(note.createdAt);
  out.key("targetFilename").value(note.targetFilename);
  out.end_object();
}

void write_json(json::Writer& out, const archive::TemporalLabelRef& label) {
  out.begin_object();
  out.key("id").value(label.id);
  out.key("name").value(label.name);
  out.key("color").value(label.color);
  out.key("count").value(label.count);
  out.key("targetFilename").value(label.targetFilename);
  out.end_object();
}

void write_json(json::Writer& out, const archive::TemporalMoment& moment) {
  out.begin_object();
  out.key("filename").value(moment.filename);
  out.key("startTime").value(moment.startTime);
  out.key("bundleId").value(moment.bundleId);
  out.key("appName").value(moment.appName);
  out.key("windowTitle").value(moment.windowTitle);
  out.end_object();
}

void write_json(json::Writer& out, const archive::TemporalContext& context) {
  out.begin_object();
  out.key("windowStart").value(context.windowStart);
  out.key("windowEnd").value(context.windowEnd);
  out.key("totalMoments").value(context.totalMoments);
  out.key("apps");
  write_json(out, context.apps);
  out.key("unattributedSeconds").value(context.unattributedSeconds);
  out.key("notes");
  write_json(out, context.notes);
  out.key("labels");
  write_json(out, context.labels);
  out.key("moments");
  write_json(out, context.moments);
  out.end_object();
}

void write_json(json::Writer& out, const archive::AppFacet& app) {
  out.begin_object();
  out.key("canonicalId").value(app.bundle_id);
  out.key("displayName").value(app.display_name);
  out.key("frameCount").value(app.capture_count);
  out.end_object();
}

}  // namespace vantrel::records
