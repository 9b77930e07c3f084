#include "vantrel/records/annotations.hpp"

#include "vantrel/records/write.hpp"

namespace vantrel::records {

void write_json(json::Writer& out, const archive::LabelSummary& label) {
  out.begin_object();
  out.key("id").value(label.id);
  out.key("name").value(label.name);
  out.key("color").value(label.color);
  out.key("frameCount").value(label.frameCount);
  out.end_object();
}

void write_json(json::Writer& out, const archive::NoteSummary& note) {
  out.begin_object();
  out.key("id").value(note.id);
  out.key("filename").value(note.filename);
  out.key("createdAt").value(note.createdAt);
  out.key("text").value(note.text);
  out.key("hasAudio").value(note.hasAudio);
  out.key("audioDurationSecs").value(note.audioDurationSecs);
  out.key("transcription").value(note.transcription);
  out.key("transcriptionStatus").value(archive::transcription_status_text(note.transcriptionStatus));
  out.end_object();
}

void write_json(json::Writer& out, const archive::SnapshotLabelRef& label) {
  out.begin_object();
  out.key("id").value(label.id);
  out.key("name").value(label.name);
  out.key("color").value(label.color);
  out.end_object();
}

void write_json(json::Writer& out, const archive::SnapshotNoteRef& note) {
  out.begin_object();
  out.key("id").value(note.id);
  out.key("preview").value(note.preview);
  out.key("hasAudio").value(note.hasAudio);
  out.key("sharedWithOtherMoments").value(note.sharedWithOtherMoments);
  out.end_object();
}

void write_json(json::Writer& out, const archive::SnapshotDeletionImpact& impact) {
  out.begin_object();
  out.key("filename").value(impact.filename);
  out.key("labels");
  write_json(out, impact.labels);
  out.key("notes");
  write_json(out, impact.notes);
  out.end_object();
}

}  // namespace vantrel::records
