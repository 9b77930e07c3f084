/*
 * Finds an ONNX Runtime library on disk, loads it and builds the one environment that the process
 * shares. The first call to onnxruntime_environment() goes through OnnxRuntimeCell::get() into
 * init_onnxruntime(), which walks the candidate paths in order, loads a library and asks its C API
 * for an environment. The outcome is stored in the cell, so later callers get the same environment
 * or the same error text without another search.
 */
#include "vantrel/semantic/onnxruntime.hpp"

#include <dlfcn.h>

#include <charconv>
#include <cstdlib>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "vantrel/common/program_path.hpp"
#include "vantrel/common/text.hpp"
#include "ort_status.hpp"

#ifndef VANTREL_ORT_SYSTEM_LIBRARY
#error "VANTREL_ORT_SYSTEM_LIBRARY names the system folder's ONNX Runtime library"
#endif

namespace vantrel::semantic {
namespace fs = std::filesystem;
namespace {

Result<SharedOnnxRuntime, std::string> init_onnxruntime(const OnnxRuntimeLoader& loader);

}  // namespace

Result<SharedOnnxRuntime, std::string> onnxruntime_environment() {
  // Never destroyed: threads that still run sessions while the process exits must not see
  // the environment torn down under them.
  static OnnxRuntimeCell* const cell = new OnnxRuntimeCell(OnnxRuntimeLoader{
      .candidates = [] { return onnxruntime_candidates(); },
      .load_library = load_onnxruntime_library,
  });
  return cell->get();
}

Result<SharedOnnxRuntime, std::string> OnnxRuntimeCell::get() {
  // Racing first callers block here until the one that initialises is done.
  std::call_once(once_, [this] { outcome_.emplace(init_onnxruntime(loader_)); });
  // A failure is stored like a success, so a library installed after the first call goes unnoticed
  // by this cell.
  return *outcome_;
}

std::vector<fs::path> onnxruntime_candidates(const OrtCandidateSources& sources) {
  std::vector<fs::path> out;
  // A value that is not valid UTF-8, or is only white space, counts as not set and adds no
  // candidate.
  if (sources.ort_dylib_path && is_valid_utf8(*sources.ort_dylib_path)) {
    const std::string_view trimmed = trim_white_space(*sources.ort_dylib_path);
    if (!trimmed.empty()) out.emplace_back(trimmed);
  }
  // For a program at /opt/app/tool the list gets /opt/app, /opt/app/resources and /opt/app/lib, in
  // that order, each with the library's file name.
  if (sources.executable && sources.executable->has_parent_path()) {
    const fs::path folder = sources.executable->parent_path();
    out.push_back(folder / kOrtLibraryName);
    out.push_back(folder / "resources" / kOrtLibraryName);
    out.push_back(folder / "lib" / kOrtLibraryName);
  }
  out.push_back(sources.system_library);
  return out;
}

std::vector<fs::path> onnxruntime_candidates() {
  OrtCandidateSources sources;
  sources.system_library = VANTREL_ORT_SYSTEM_LIBRARY;
  if (const char* value = std::getenv("ORT_DYLIB_PATH")) sources.ort_dylib_path = value;
  sources.executable = running_program_path();
  return onnxruntime_candidates(sources);
}

namespace {

// A dlopen handle that is closed unless the library is kept.
class LibraryHandle {
 public:
  explicit LibraryHandle(void* handle) : handle_(handle) {}
  LibraryHandle(const LibraryHandle&) = delete;
  LibraryHandle& operator=(const LibraryHandle&) = delete;
  ~LibraryHandle() {
    if (handle_) ::dlclose(handle_);
  }
  [[nodiscard]] void* get() const { return handle_; }
  // The library stays loaded for the rest of the process: sessions and the environment use it
  // to the end, and ONNX Runtime does not support being unloaded.
  void keep() { handle_ = nullptr; }

 private:
  void* handle_;
};

std::string dl_error_text() {
  const char* text = ::dlerror();
  return text ? text : "unknown dynamic loader error";
}

// The number between the first and the second dot of "1.30.0".
std::optional<unsigned> minor_version(std::string_view version) {
  // For "1.30.0" the rest is "30.0" and the minor text "30"; for "1.30" the second find gives npos
  // and substr takes everything left.
  const std::size_t first = version.find('.');
  if (first == std::string_view::npos) return std::nullopt;
  const std::string_view rest = version.substr(first + 1);
  const std::string_view minor = rest.substr(0, rest.find('.'));
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(minor.data(), minor.data() + minor.size(), value);
  // Trailing characters are refused too: for "1.30rc" from_chars stops at the r, before the end of
  // the text.
  if (ec != std::errc() || end != minor.data() + minor.size() || minor.empty()) return std::nullopt;
  return value;
}

}  // namespace

Result<const OrtApi*, std::string> load_onnxruntime_library(const fs::path& path) {
  // RTLD_NOW resolves undefined functions during this call, so a missing one surfaces here as an
  // error text and not in a later call.
  LibraryHandle library(::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL));
  if (!library.get()) return fail(dl_error_text());
  ::dlerror();
  using GetApiBase = const OrtApiBase* (*)();
  // The stale error text was cleared just before, so what dlerror gives after a failed lookup
  // belongs to this dlsym.
  auto get_api_base = reinterpret_cast<GetApiBase>(::dlsym(library.get(), "OrtGetApiBase"));
  if (!get_api_base) return fail(dl_error_text());
  const OrtApiBase* base = get_api_base();
  if (!base) return fail(std::string("OrtGetApiBase returned nothing"));
  const char* raw_version = base->GetVersionString ? base->GetVersionString() : nullptr;
  const std::string version = raw_version ? raw_version : "";
  const auto minor = minor_version(version);
  if (!minor || *minor < kOrtApiVersion) {
    return fail(fmt::format("ONNX Runtime version \"{}\" is older than 1.{}", version, kOrtApiVersion));
  }
  const OrtApi* api = base->GetApi(kOrtApiVersion);
  if (!api) return fail(fmt::format("ONNX Runtime {} does not offer C API version {}", version, kOrtApiVersion));
  // Comes after the last check that can fail: on each earlier return the handle's destructor
  // closes the library, and the caller can try another one.
  library.keep();
  return api;
}

namespace {

Result<SharedOnnxRuntime, std::string> create_environment(const OrtApi& api) {
  OrtEnv* env = nullptr;
  if (OrtStatus* status = api.CreateEnv(ORT_LOGGING_LEVEL_ERROR, "vantrel", &env)) {
    return fail(take_status_message(api, status));
  }
  auto environment = std::make_shared<const OnnxRuntimeEnvironment>(api, env);
  if (OrtStatus* status = api.DisableTelemetryEvents(env)) return fail(take_status_message(api, status));
  return environment;
}

bool names_existing_file(const fs::path& path) {
  // The error_code form does not throw; a path that cannot be examined, for instance for lack of
  // permission, counts as absent.
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

Result<SharedOnnxRuntime, std::string> init_onnxruntime(const OnnxRuntimeLoader& loader) {
  std::string pending = kNoOrtLibraryText;
  // Once a library has loaded it is the one every later candidate uses.
  const OrtApi* loaded = nullptr;
  for (const fs::path& candidate : loader.candidates()) {
    if (!names_existing_file(candidate)) continue;
    if (!loaded) {
      auto api = loader.load_library(candidate);
      if (!api) {
        pending = fmt::format("ort dlopen {} failed: {}", candidate.string(), api.error());
        continue;
      }
      loaded = *api;
    }
    // After a failed environment the next existing candidate only triggers another attempt with
    // the library already loaded; its own file is not opened, though its path appears in the error
    // text.
    auto environment = create_environment(*loaded);
    if (!environment) {
      pending = fmt::format("ort env build from {} failed: {}", candidate.string(), environment.error());
      continue;
    }
    return environment;
  }
  // Holds the most recent failure, or the initial text when no candidate names an existing file.
  return fail(std::move(pending));
}

}  // namespace
}  // namespace vantrel::semantic
