/*
 * Turns 16-bit PCM into text with an ONNX model that is loaded on first need and dropped after
 * idling. transcribe_pcm filters silence, makes sure the selected model is loaded, runs it, maps
 * the output ids to tokens and tidies the resulting text. Loading hashes the files listed in the
 * model's ready marker before a session is opened. Three mutexes guard the selection, the loaded
 * model and the last use; the selection lock is taken before either of the others, and those two
 * are not held together.
 */
#include "vantrel/speech/speech_engine.hpp"

#include <re2/re2.h>

#include <bit>
#include <cmath>
#include <fstream>
#include <limits>
#include <vector>

#include "vantrel/common/crypto.hpp"
#include "vantrel/common/files.hpp"
#include "vantrel/common/hex.hpp"
#include "vantrel/common/json.hpp"
#include "vantrel/common/text.hpp"

namespace vantrel::speech {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kIdleUnloadSeconds = 300;
constexpr std::uint64_t kVocabularyLimit = 64 * 1024 * 1024;

SpeechError runtime_error(std::string detail) {
  SpeechError error;
  error.kind = SpeechError::Kind::Runtime;
  error.detail = std::move(detail);
  return error;
}

SpeechError io_error(std::string detail) {
  SpeechError error;
  error.kind = SpeechError::Kind::Io;
  error.detail = std::move(detail);
  return error;
}

// Compares the root mean square of the samples, scaled to -1..1, with 0.001. A constant level of
// 32 gives 32 / 32768 = 0.00098 and counts as silence, while 33 gives 0.00101 and does not. Empty
// input returns early because the mean would divide by zero.
bool is_silent(std::span<const std::int16_t> samples) {
  if (samples.empty()) return true;
  double sum = 0;
  for (const std::int16_t s : samples) {
    const double x = s / 32768.0;
    sum += x * x;
  }
  return std::sqrt(sum / static_cast<double>(samples.size())) < 0.001;
}

// Streams the file through SHA-256, so a model of hundreds of megabytes is never held whole.
Result<std::string, std::string> file_sha256(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(path.string() + ": " + os_error_text(errno));
  crypto::Sha256 hash;
  std::vector<char> buffer(1 << 20);
  while (in) {
    // The last read usually comes up short and sets the fail bit, so gcount, not the buffer size,
    // tells how many bytes to hash.
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const auto got = static_cast<std::size_t>(in.gcount());
    hash.update(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(buffer.data()), got));
  }
  // Reaching the end also stops the loop; only bad() marks a real read error, without which a
  // partial hash would be returned as the file's digest.
  if (in.bad()) return fail(path.string() + ": read failed");
  return to_hex(hash.finish());
}

// Only `expected` is folded to lower case, so a marker may hold upper-case hex but `actual` must
// already be lower case.
bool digest_matches(std::string_view expected, std::string_view actual) {
  return expected.size() == actual.size() && ascii_lowercase(expected) == actual;
}

// Accepts an optional sign followed by digits only, over the whole int64 range; a lone sign, a
// blank or an overflow gives nullopt.
std::optional<std::int64_t> parse_signed_decimal(std::string_view text) {
  if (text.empty()) return std::nullopt;
  bool negative = false;
  if (text.front() == '+' || text.front() == '-') {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  std::uint64_t magnitude = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, since unsigned overflow would wrap unnoticed. With magnitude
    // 1844674407370955161 a digit 5 still fits and gives the uint64 maximum, while a digit 6 is
    // refused.
    if (magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    magnitude = magnitude * 10 + digit;
  }
  // The negative side reaches one further: 9223372036854775808 is valid only after a minus sign.
  const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
  if (magnitude > limit) return std::nullopt;
  // Negating while still unsigned keeps the lowest int64 value from overflowing.
  return negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
}

// Inverts a JSON object of token to id, so {"a": 5} becomes 5 -> "a". If two tokens share an id,
// the later one stays. A single id that is not an integer rejects the whole object, and
// load_speech_vocabulary then reads the file as text.
std::optional<SpeechVocabulary> json_vocabulary(std::string_view text) {
  auto root = json::parse_strict(text);
  if (!root || !root->is_object()) return std::nullopt;
  SpeechVocabulary out;
  for (const auto& [token, id] : root->members()) {
    const auto value = id.as_i64();
    if (!value) return std::nullopt;
    out[*value] = token;
  }
  return out;
}

// Reads one token per line, either as "token id" or as a bare token whose id is its zero-based
// line number. "hello 7" gives 7 -> "hello"; "hello" on the third line gives 2 -> "hello".
SpeechVocabulary text_vocabulary(std::string_view text) {
  SpeechVocabulary out;
  std::int64_t line_number = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::string_view trimmed = trim_white_space(line);
    if (!trimmed.empty()) {
      // Splits at the last space, so a token may itself contain spaces. If what follows is not a
      // number, the whole line is the token.
      const std::size_t space = trimmed.rfind(' ');
      const auto id = space == std::string_view::npos ? std::nullopt : parse_signed_decimal(trimmed.substr(space + 1));
      if (id) {
        out[*id] = std::string(trimmed.substr(0, space));
      } else {
        out[line_number] = std::string(trimmed);
      }
    }
    // Blank lines count too, otherwise the implicit ids after them would shift.
    ++line_number;
  }
  return out;
}

// IEEE total order as a signed integer key: negative values flip below the positive ones.
std::int32_t total_order_key(float value) {
  const auto bits = std::bit_cast<std::int32_t>(value);
  // The arithmetic shift gives all ones for a negative value, so its lower 31 bits are inverted
  // and -2.0 sorts below -1.0. -0.0 becomes -1, just below +0.0 at 0. NaN gets a fixed place as
  // well, so comparisons stay consistent.
  return bits ^ ((bits >> 31) & 0x7fffffff);
}

// Rounds halves away from zero (2.5 to 3, -2.5 to -3). NaN becomes 0 and values beyond int64 are
// clamped, because casting them directly is undefined behaviour.
std::int64_t saturating_round(float value) {
  if (std::isnan(value)) return 0;
  const double rounded = std::round(static_cast<double>(value));
  if (rounded >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
  if (rounded <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(rounded);
}

// Integer tensors are taken as ids directly. A float tensor of rank 3 is read as scores and
// reduced to the best index per step; any other float tensor is taken as ids stored as floats and
// rounded.
Result<std::vector<std::int64_t>, SpeechError> token_ids(const semantic::OrtTensorView& output) {
  std::vector<std::int64_t> ids;
  switch (output.element_type) {
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64: {
      const auto values = output.as<std::int64_t>();
      ids.assign(values.begin(), values.end());
      return ids;
    }
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT32: {
      const auto values = output.as<std::int32_t>();
      ids.assign(values.begin(), values.end());
      return ids;
    }
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT: {
      const auto values = output.as<float>();
      if (output.shape.size() == 3 && output.shape[2] > 0) {
        const auto steps = static_cast<std::size_t>(std::max<std::int64_t>(output.shape[1], 0));
        const auto width = static_cast<std::size_t>(output.shape[2]);
        // Steps are counted from the start of the data, so only the first entry of the leading
        // dimension is decoded. Shape {1, 2, 3} with 0.1 0.7 0.2 0.9 0.0 0.1 gives ids 1 and 0.
        // The second condition stops before a step the data does not fully cover.
        for (std::size_t t = 0; t < steps && (t + 1) * width <= values.size(); ++t) {
          std::size_t best = 0;
          for (std::size_t v = 1; v < width; ++v) {
            // With >= the highest index wins a tie.
            if (total_order_key(values[t * width + v]) >= total_order_key(values[t * width + best])) best = v;
          }
          ids.push_back(static_cast<std::int64_t>(best));
        }
        return ids;
      }
      for (const float value : values) ids.push_back(saturating_round(value));
      return ids;
    }
    default: return fail(runtime_error("unsupported speech ONNX output tensor type"));
  }
}

std::string replace_word_boundary_marks(std::string text) {
  constexpr std::string_view mark = "\u2581";
  for (std::size_t at = 0; (at = text.find(mark, at)) != std::string::npos;) {
    text.replace(at, mark.size(), " ");
    // Steps past the space just written; the mark itself is three bytes long in UTF-8, so the text
    // shrinks.
    at += 1;
  }
  return text;
}

}  // namespace

Result<SpeechVocabulary, SpeechError> load_speech_vocabulary(const fs::path& path) {
  auto bytes = read_file_bytes(path, kVocabularyLimit, LinkPolicy::Follow);
  if (!bytes) return fail(io_error(bytes.error().message));
  const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  if (path.extension() == ".json") {
    // A .json file that does not parse as a token map is not an error; it falls through to the
    // line format.
    if (auto vocabulary = json_vocabulary(text)) return *vocabulary;
  }
  return text_vocabulary(text);
}

Result<std::string, SpeechError> decode_speech_output(const semantic::OrtTensorView& output,
                                                      const SpeechVocabulary& vocabulary) {
  auto ids = token_ids(output);
  if (!ids) return fail(ids.error());
  std::string text;
  std::optional<std::int64_t> previous;
  for (const std::int64_t id : *ids) {
    const bool repeat = previous && *previous == id;
    // Updated before the skips below, so an id of 0 separates repeats: 5 5 emits the token once, 5
    // 0 5 emits it twice.
    previous = id;
    // Ids of zero or below produce no text, and without a vocabulary nothing does.
    if (id <= 0 || repeat || vocabulary.empty()) continue;
    const auto token = vocabulary.find(id);
    if (token == vocabulary.end()) continue;
    text += replace_word_boundary_marks(token->second);
  }
  return text;
}

// Drops bracketed pause markers in any letter case and joins the words with single spaces:
// "[PAUSE]  hello   world " becomes "hello world". If nothing is left, kSilenceText is returned,
// so the result matches that of silent audio.
std::string clean_transcript(std::string_view text) {
  static const RE2 markers(R"((?i)\[\s*(?:blank_audio|pause|silence)\s*\])");
  std::string unmarked(text);
  RE2::GlobalReplace(&unmarked, markers, " ");
  std::string out;
  std::size_t pos = 0;
  std::string word;
  while (pos < unmarked.size()) {
    const std::size_t start = pos;
    char32_t c = 0;
    if (!decode_utf8(unmarked, pos, c)) {
      // A byte that is not valid UTF-8 is kept as part of the word, and stepping over it keeps the
      // loop moving.
      word.push_back(unmarked[pos++]);
      continue;
    }
    if (is_unicode_white_space(c)) {
      if (!word.empty()) out += (out.empty() ? "" : " ") + word;
      word.clear();
    } else {
      word.append(unmarked, start, pos - start);
    }
  }
  if (!word.empty()) out += (out.empty() ? "" : " ") + word;
  return out.empty() ? std::string(kSilenceText) : out;
}

SpeechEngine::SpeechEngine(fs::path models_dir, SpeechModelId selected, RuntimeSource runtime)
    : models_dir_(std::move(models_dir)), runtime_(std::move(runtime)), selected_(selected) {}

SpeechModelId SpeechEngine::selected_model() const {
  std::shared_lock lock(selected_mutex_);
  return selected_;
}

bool SpeechEngine::has_loaded_model() const {
  std::lock_guard lock(loaded_mutex_);
  return loaded_ != nullptr;
}

void SpeechEngine::select_speech_model(SpeechModelId model) {
  std::unique_lock selected(selected_mutex_);
  // Choosing the current model again must not throw away its loaded session.
  if (model == selected_) return;
  selected_ = model;
  {
    std::lock_guard loaded(loaded_mutex_);
    loaded_.reset();
  }
  std::lock_guard last_use(last_use_mutex_);
  last_use_ = {};
}

void SpeechEngine::unload_idle_speech_model(std::uint64_t now) {
  {
    std::lock_guard last_use(last_use_mutex_);
    if (!last_use_.model) return;
    // A clock that went backwards counts as no idle time; the unsigned subtraction would otherwise
    // wrap to a huge value. Last used at 1000, the model stays at 1299 and goes at 1300.
    const std::uint64_t idle = now >= last_use_.time ? now - last_use_.time : 0;
    if (idle < kIdleUnloadSeconds) return;
    last_use_.model.reset();
  }
  std::lock_guard loaded(loaded_mutex_);
  loaded_.reset();
}

// Builds a complete model without touching loaded_, so a failure at any step leaves the current
// one in place. Every file in the marker is hashed on each load, not just the ones used here.
Result<std::unique_ptr<SpeechEngine::LoadedModel>, SpeechError> SpeechEngine::load(SpeechModelId model) const {
  auto marker = read_model_ready_marker(models_dir_, model);
  if (!marker) return fail(marker.error());
  const fs::path folder = models_dir_ / speech_model_id_text(model);
  std::optional<fs::path> model_file;
  std::optional<fs::path> vocabulary_file;
  for (const VerifiedModelFile& file : marker->verified_files) {
    const fs::path path = folder / file.name;
    auto actual = file_sha256(path);
    if (!actual) return fail(io_error(actual.error()));
    if (!digest_matches(file.sha256, *actual)) {
      SpeechError mismatch;
      mismatch.kind = SpeechError::Kind::Sha256Mismatch;
      mismatch.file = file.name;
      mismatch.expected = file.sha256;
      mismatch.actual = *actual;
      return fail(mismatch);
    }
    // The first .onnx file in marker order is the model; later ones are verified but not opened.
    // For the vocabulary it is the last match that counts.
    if (!model_file && file.name.size() >= 5 && file.name.ends_with(".onnx")) {
      model_file = path;
    } else if (file.name == "tokens.txt" || file.name == "vocab.json") {
      vocabulary_file = path;
    }
  }
  if (!model_file) return fail(runtime_error("verified model directory contains no .onnx file"));
  // The runtime is asked for only after all digests have matched.
  auto runtime = runtime_();
  if (!runtime) return fail(runtime_error(runtime.error()));
  auto session = semantic::OrtModelSession::open(*runtime, *model_file, {.intra_op_threads = 2});
  if (!session) {
    switch (session.error().step) {
      case semantic::OrtOpenStep::SessionOptions: return fail(runtime_error("ort speech builder: " + session.error().message));
      case semantic::OrtOpenStep::Threads: return fail(runtime_error("ort speech threads: " + session.error().message));
      default: return fail(runtime_error("ort load " + model_file->string() + " failed: " + session.error().message));
    }
  }
  std::string input_name = session->inputs().empty() ? "audio" : session->inputs().front().name;
  std::optional<std::string> output_name;
  if (!session->outputs().empty()) output_name = session->outputs().front().name;
  SpeechVocabulary vocabulary;
  if (vocabulary_file) {
    auto loaded = load_speech_vocabulary(*vocabulary_file);
    if (!loaded) return fail(loaded.error());
    vocabulary = std::move(*loaded);
  }
  return std::make_unique<LoadedModel>(
      LoadedModel{std::move(*session), std::move(input_name), std::move(output_name), std::move(vocabulary), model});
}

// Returns with the lock released, so the model may be gone again by the time the caller locks;
// transcribe_pcm therefore checks loaded_ itself. Two callers may load at the same time, and the
// one that finishes last replaces the other's result.
Result<void, SpeechError> SpeechEngine::ensure_loaded(SpeechModelId model) {
  {
    std::lock_guard loaded(loaded_mutex_);
    if (loaded_ && loaded_->model == model) return {};
  }
  auto fresh = load(model);  // without the lock: loading reads and hashes whole model files
  if (!fresh) return fail(fresh.error());
  std::lock_guard loaded(loaded_mutex_);
  loaded_ = std::move(*fresh);
  return {};
}

Result<std::string, SpeechError> SpeechEngine::transcribe_pcm(std::span<const std::int16_t> samples, std::uint64_t now) {
  // Checked first, so silence neither loads a model nor counts as a use.
  if (is_silent(samples)) return std::string(kSilenceText);
  const SpeechModelId model = selected_model();
  if (auto loaded = ensure_loaded(model); !loaded) return fail(loaded.error());
  std::vector<float> audio(samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) audio[i] = static_cast<float>(samples[i]) / 32768.0f;

  // Held until the text is decoded: an unload in between would destroy the session, the names
  // passed by pointer and the vocabulary.
  std::unique_lock lock(loaded_mutex_);
  if (!loaded_) {
    // An idle unload or a model change came between loading and running: load once more
    // rather than lose the note's text.
    lock.unlock();
    if (auto loaded = ensure_loaded(model); !loaded) return fail(loaded.error());
    lock.lock();
    if (!loaded_) {
      SpeechError missing;
      missing.kind = SpeechError::Kind::NotInstalled;
      missing.model = model;
      return fail(missing);
    }
  }
  const std::int64_t shape[] = {1, static_cast<std::int64_t>(audio.size())};
  auto tensor = loaded_->session.make_tensor(std::span<const float>(audio), shape);
  if (!tensor) return fail(runtime_error("audio tensor failed: " + tensor.error()));
  if (loaded_->session.outputs().empty()) return fail(runtime_error("speech ONNX model produced no outputs"));
  const char* output = loaded_->output_name ? loaded_->output_name->c_str() : loaded_->session.outputs().front().name.c_str();
  const semantic::OrtNamedInput inputs[] = {{loaded_->input_name.c_str(), &*tensor}};
  const char* outputs[] = {output};
  auto results = loaded_->session.run(inputs, outputs);
  if (!results) return fail(runtime_error("ort speech run failed: " + results.error()));
  if (results->empty()) return fail(runtime_error("speech ONNX model produced no outputs"));
  auto view = results->front().tensor_data();
  if (!view) return fail(runtime_error("unsupported speech ONNX output tensor type"));
  auto text = decode_speech_output(*view, loaded_->vocabulary);
  if (!text) return fail(text.error());
  lock.unlock();
  {
    // Written only after a successful run and after loaded_mutex_ is released, which keeps the two
    // locks apart.
    std::lock_guard last_use(last_use_mutex_);
    last_use_ = {now, model};
  }
  return clean_transcript(*text);
}

}  // namespace vantrel::speech
