/*
 * Builds the context the web view is served from: the compressed UI files, the policy sent with
 * them and the program icon. build_generated_context runs generate_app_context on a thread with a
 * stack size of its own and waits for it. After that, read_ui_file looks a path up and unpacks it
 * anew on each call, since the icon is the one file kept unpacked.
 */
#include "vantrel/context/app_context.hpp"

#include <brotli/decode.h>
#include <pthread.h>

#include <algorithm>
#include <cstring>

#include "embedded_ui_table.hpp"

namespace vantrel::context {

namespace {

constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;
// The UI build may add a content hash to the name.
constexpr std::string_view kProgramIconPrefix = "/assets/vantrel-icon-light";

bool ends_with(std::string_view text, std::string_view suffix) {
  // The size test comes first because the subtraction would wrap for a text shorter than the
  // suffix.
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

Result<std::vector<std::uint8_t>, std::string> decompress(std::span<const unsigned char> packed) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (state == nullptr) return fail(std::string("out of memory"));
  std::vector<std::uint8_t> out;
  const std::uint8_t* next_in = packed.data();
  std::size_t available_in = packed.size();
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  // The whole input is handed over at once, so only a full chunk calls for another pass: 150,000
  // unpacked bytes take three, of 65,536, 65,536 and 18,928. A request for more input means the
  // data is cut short; it ends the loop and is reported as corrupt below.
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    std::uint8_t chunk[65536];
    std::uint8_t* next_out = chunk;
    std::size_t available_out = sizeof chunk;
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out, nullptr);
    out.insert(out.end(), chunk, next_out);
  }
  BrotliDecoderDestroyInstance(state);
  if (result != BROTLI_DECODER_RESULT_SUCCESS) return fail(std::string("embedded UI file is corrupt"));
  return out;
}

// The light icon's PNG among `entries`: the first under its prefix ending in ".png".
Result<std::vector<std::uint8_t>, std::string> load_program_icon(std::span<const EmbeddedUiEntry> entries) {
  static constexpr std::uint8_t kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  for (const EmbeddedUiEntry& entry : entries) {
    // A name such as "/assets/vantrel-icon-light-4f2a.png" matches. The first match decides: if it
    // is damaged the search fails and no later entry is tried.
    if (!entry.path.starts_with(kProgramIconPrefix) || !ends_with(entry.path, ".png")) continue;
    auto bytes = decompress(entry.brotli);
    if (!bytes) return fail(std::string(entry.path) + ": " + bytes.error());
    // std::equal reads as many bytes from the file as the signature has, so the length is tested
    // first.
    if (bytes->size() < sizeof kPngSignature || !std::equal(std::begin(kPngSignature), std::end(kPngSignature), bytes->begin())) {
      return fail(std::string(entry.path) + ": not a PNG image");
    }
    return std::move(*bytes);
  }
  return fail(std::string("the UI carries no program icon"));
}

}  // namespace

EmbeddedUiFiles embedded_ui_files() { return {embedded_ui_entries(), embedded_ui_script_hashes()}; }

std::string window_icon_warning(std::string_view cause) {
  return "failed to load the default window icon from the application icon resource: " + std::string(cause);
}

std::string_view content_type_for_path(std::string_view path) {
  static constexpr std::pair<std::string_view, std::string_view> types[] = {
      {".html", "text/html; charset=utf-8"}, {".js", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},   {".png", "image/png"},
      {".svg", "image/svg+xml"},             {".json", "application/json"},
      {".woff2", "font/woff2"},              {".ico", "image/x-icon"},
  };
  for (const auto& [extension, type] : types) {
    // The match is case-sensitive and takes the whole ending, so "/a.json" does not fall to ".js"
    // and "/A.PNG" gets the default type.
    if (ends_with(path, extension)) return type;
  }
  return "application/octet-stream";
}

std::optional<std::span<const unsigned char>> AppContext::compressed_ui_file(std::string_view path) const {
  for (const EmbeddedUiEntry& entry : files_.entries) {
    if (entry.path == path) return entry.brotli;
  }
  return std::nullopt;
}

// An unknown path gives an empty optional, not an error; an error means the file is there but did
// not unpack.
Result<std::optional<UiFile>, std::string> AppContext::read_ui_file(std::string_view path) const {
  const auto packed = compressed_ui_file(path);
  if (!packed) return std::optional<UiFile>();
  auto bytes = decompress(*packed);
  if (!bytes) return fail(bytes.error());
  return std::optional<UiFile>(UiFile{std::string(content_type_for_path(path)), std::move(*bytes)});
}

AppContext generate_app_context(EmbeddedUiFiles files) {
  AppContext context;
  context.files_ = files;
  // With hashes 'sha256-a' and 'sha256-b' the policy ends in "; script-src 'self' 'sha256-a'
  // 'sha256-b'". Browsers heed the first script-src of a policy, so one already in
  // kContentSecurityPolicy would win over this list.
  std::string script_sources = "script-src 'self'";
  for (std::string_view hash : files.script_hashes) {
    context.script_hashes_.emplace_back(hash);
    script_sources += " " + std::string(hash);
  }
  context.served_policy_ = std::string(kContentSecurityPolicy) + "; " + script_sources;
  // Stored as a Result: a missing icon leaves its reason here and the context is still returned.
  context.program_icon_ = load_program_icon(files.entries);
  return context;
}

Result<AppContext, std::string> build_generated_context(EmbeddedUiFiles files) {
  // The thread works on this local through a pointer, so the function must not return before
  // pthread_join.
  struct Job {
    EmbeddedUiFiles files;
    std::optional<AppContext> context;
  } job{files, std::nullopt};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kContextThreadStack);
  pthread_t thread;
  const int started = pthread_create(
      &thread, &attributes,
      [](void* data) -> void* {
        pthread_setname_np(pthread_self(), "app-context");
        auto* job = static_cast<Job*>(data);
        job->context = generate_app_context(job->files);
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attributes);
  if (started != 0) return fail(std::string("unable to create thread with 8MiB stack"));
  pthread_join(thread, nullptr);
  if (!job.context) return fail(std::string("the generated context failed during creation"));
  return std::move(*job.context);
}

}  // namespace vantrel::context
