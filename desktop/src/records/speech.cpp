#include "vantrel/records/speech.hpp"

#include "vantrel/records/write.hpp"

namespace vantrel::records {

std::vector<SpeechModelStatusEntry> build_speech_model_catalogue(const std::filesystem::path& speech_models_folder,
                                                                 speech::SpeechModelId selected) {
  std::vector<SpeechModelStatusEntry> entries;
  for (const speech::SpeechModelInfo& model : speech::speech_model_catalogue()) {
    entries.push_back(SpeechModelStatusEntry{
        .id = std::string(speech::speech_model_id_text(model.id)),
        .name = std::string(model.name),
        .detail = std::string(model.detail),
        .summary = speech::listed_summary(model),
        .installed = speech::read_model_ready_marker(speech_models_folder, model.id).has_value(),
        .selected = model.id == selected,
    });
  }
  return entries;
}

void write_json(json::Writer& out, const SpeechModelStatusEntry& entry) {
  out.begin_object();
  out.key("id").value(entry.id);
  out.key("name").value(entry.name);
  out.key("detail").value(entry.detail);
  out.key("summary").value(entry.summary);
  out.key("installed").value(entry.installed);
  out.key("selected").value(entry.selected);
  out.end_object();
}

void write_json(json::Writer& out, const VoiceNoteRecordingResult& result) {
  out.begin_object();
  out.key("noteId").value(result.note_id);
  out.key("audioFilename").value(result.audio_filename);
  out.key("durationSecs").value(result.duration_secs);
  out.key("transcription").value(result.transcription);
  out.end_object();
}

}  // namespace vantrel::records
