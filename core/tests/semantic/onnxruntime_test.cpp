/*
 * Checks how the ONNX Runtime library is looked for, loaded and turned into one shared
 * environment. The tests work outwards: the candidate list by itself, the loader against fake
 * libraries, the cell over a scripted API table, then the real runtime in this process and in
 * fresh probe processes. The scripted table holds plain C functions without a context argument, so
 * they reach their state through one global pointer that the fixture sets before a test and clears
 * after it. ORT_DYLIB_PATH must name a real library for the tests that use the process-wide list
 * and environment.
 */
#include "vantrel/semantic/onnxruntime.hpp"

#include <algorithm>
#include <barrier>
#include <cstdlib>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "test_support.hpp"

// ONNX Runtime keeps a few bytes of its own for the life of the process; in sanitizer builds
// the leak checker is told so.
extern "C" const char* __lsan_default_suppressions() { return "leak:libonnxruntime.so\n"; }

namespace vantrel::semantic {
namespace {
using namespace testing;
namespace fs = std::filesystem;

// Joined from adjacent string literals, so the macro must expand to a quoted string. The loader
// test opens this path directly and the probe cases link to it.
const fs::path kRealLibrary = VANTREL_PROGRAM_DIR "/libonnxruntime.so.1";

TEST(OnnxRuntimeCandidates, ListsTheSearchPlacesInOrder) {
  const fs::path system = "/usr/lib/system/libonnxruntime.so.1";
  const fs::path exe = "/opt/vantrel/bin/vantrel-desktop";
  const std::vector<fs::path> program_folder = {"/opt/vantrel/bin/libonnxruntime.so.1",
                                                "/opt/vantrel/bin/resources/libonnxruntime.so.1",
                                                "/opt/vantrel/bin/lib/libonnxruntime.so.1"};
  // Takes the head by value, so the shared program_folder list stays as it is between cases.
  // with(program_folder, {system}) gives four paths, the system one last.
  auto with = [](std::vector<fs::path> head, const std::vector<fs::path>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  const struct {
    const char* name;
    // nullopt is a variable that is not set, while "" is one set to nothing; neither may add a
    // candidate. The byte 0xff cannot occur in UTF-8, so that value is dropped whole and not
    // repaired.
    std::optional<std::string> ort_dylib_path;
    // Without a program path all three program-folder entries disappear: "/srv/lib.so" then leaves
    // just itself and the system path.
    std::optional<fs::path> executable;
    std::vector<fs::path> expected;
  } cases[] = {
      {"variable unset", std::nullopt, exe, with(program_folder, {system})},
      {"variable blank", "  \t ", exe, with(program_folder, {system})},
      {"variable empty", "", exe, with(program_folder, {system})},
      {"variable trimmed", "  /srv/ort/libonnxruntime.so.1 \n", exe,
       with({"/srv/ort/libonnxruntime.so.1"}, with(program_folder, {system}))},
      {"Unicode white space trimmed, relative path kept", "\u3000lib/ort.so\u00a0", exe,
       with({"lib/ort.so"}, with(program_folder, {system}))},
      {"inner spaces kept", " /my ort/lib.so ", exe, with({"/my ort/lib.so"}, with(program_folder, {system}))},
      {"variable not UTF-8", "/srv/\xff/lib.so", exe, with(program_folder, {system})},
      {"program path unknown", "/srv/lib.so", std::nullopt, {"/srv/lib.so", system}},
      {"nothing but the system folder", std::nullopt, std::nullopt, {system}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(onnxruntime_candidates({c.ort_dylib_path, c.executable, system}), c.expected);
  }
}

TEST(OnnxRuntimeCandidates, ProcessListUsesTheVariableAndThisProgram) {
  const auto candidates = onnxruntime_candidates();
  // On Linux this link resolves to the running test binary, so the expected folder does not depend
  // on the working directory.
  const fs::path program_folder = fs::read_symlink("/proc/self/exe").parent_path();
  // One entry from the variable, three from the program folder and one from the system. An unset
  // variable would leave four, so this assertion also stops the test before a null getenv result
  // reaches fs::path.
  ASSERT_EQ(candidates.size(), 5u);
  EXPECT_EQ(candidates[0], fs::path(std::getenv("ORT_DYLIB_PATH")));
  EXPECT_EQ(candidates[1], program_folder / "libonnxruntime.so.1");
  EXPECT_EQ(candidates[2], program_folder / "resources" / "libonnxruntime.so.1");
  EXPECT_EQ(candidates[3], program_folder / "lib" / "libonnxruntime.so.1");
  // The system folder can differ between machines, so only the form of the path and its file name
  // are checked.
  EXPECT_TRUE(candidates[4].is_absolute());
  EXPECT_EQ(candidates[4].filename(), "libonnxruntime.so.1");
}

TEST(OnnxRuntimeLibrary, RefusesWhatIsNotAUsableRuntime) {
  TempDir dir;
  write_file(dir.path() / "corrupt.so", "this is not a shared library");
  const struct {
    const char* name;
    fs::path path;
    // Only a part of the message is compared, because the system's own wording of a load error may
    // vary.
    std::string reason_part;
  } cases[] = {
      {"not a library", dir.path() / "corrupt.so", (dir.path() / "corrupt.so").string()},
      {"no entry point", VANTREL_FAKE_ORT_NOENTRY, "OrtGetApiBase"},
      {"older than 1.17", VANTREL_FAKE_ORT_OLD, "ONNX Runtime version \"1.16.3\" is older than 1.17"},
      {"no API table 17", VANTREL_FAKE_ORT_NOAPI, "ONNX Runtime 1.17.0 does not offer C API version 17"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto api = load_onnxruntime_library(c.path);
    // Must be fatal: reading error() below needs a result that holds one.
    ASSERT_FALSE(api.has_value());
    EXPECT_NE(api.error().find(c.reason_part), std::string::npos) << api.error();
  }
  // The same function accepts the real library after four refusals, so an earlier failure leaves
  // nothing behind that blocks a later load.
  auto real = load_onnxruntime_library(kRealLibrary);
  ASSERT_TRUE(real.has_value()) << real.error();
  EXPECT_NE(*real, nullptr);
}

// An API table whose environment calls are scripted, for the cell's own rules.
struct ScriptedRuntime {
  int create_calls = 0;
  // How many coming CreateEnv calls are to be refused; each refusal takes one off, and at 0 the
  // calls succeed.
  int failures_left = 0;
  int released = 0;
  int telemetry_disabled = 0;
  std::string logid;
  // Starts at a level other than the expected one, so a later match with ERROR proves that the
  // cell passed it.
  OrtLoggingLevel level = ORT_LOGGING_LEVEL_VERBOSE;
};
ScriptedRuntime* scripted = nullptr;  // the one a test is running with
// OrtStatus is opaque to its users, who only hand the pointer back through the API table. That
// lets this struct travel under the other type, as long as the functions below do every access and
// the delete.
struct ScriptedStatus {
  std::string message;
};
// Only the address is used, as a non-null environment pointer. Nothing is allocated for it, so
// releasing the environment just counts.
int scripted_env_storage = 0;

// Follows the C API convention that a null status means success. The call is counted before the
// outcome is chosen, so refusals count as well.
OrtStatus* scripted_create_env(OrtLoggingLevel level, const char* logid, OrtEnv** out) noexcept {
  ++scripted->create_calls;
  scripted->level = level;
  scripted->logid = logid;
  if (scripted->failures_left > 0) {
    --scripted->failures_left;
    // The status belongs to the caller until it is given to ReleaseStatus. With failures_left at
    // 5, the first two calls answer "refusal 1" and "refusal 2", which ties an error text to one
    // particular attempt.
    return reinterpret_cast<OrtStatus*>(new ScriptedStatus{fmt::format("refusal {}", scripted->create_calls)});
  }
  *out = reinterpret_cast<OrtEnv*>(&scripted_env_storage);
  return nullptr;
}
OrtStatus* scripted_disable_telemetry(const OrtEnv*) noexcept {
  ++scripted->telemetry_disabled;
  return nullptr;
}
void scripted_release_env(OrtEnv*) noexcept { ++scripted->released; }
// The text lives inside the status, so a caller has to copy it before releasing the status.
const char* scripted_error_message(const OrtStatus* status) noexcept {
  return reinterpret_cast<const ScriptedStatus*>(status)->message.c_str();
}
void scripted_release_status(OrtStatus* status) noexcept { delete reinterpret_cast<ScriptedStatus*>(status); }

// Entries not filled in here stay null, so a cell under test can call only these five; using
// another one means adding it here first.
OrtApi scripted_api() {
  OrtApi api{};
  api.CreateEnv = scripted_create_env;
  api.DisableTelemetryEvents = scripted_disable_telemetry;
  api.ReleaseEnv = scripted_release_env;
  api.GetErrorMessage = scripted_error_message;
  api.ReleaseStatus = scripted_release_status;
  return api;
}

class OnnxRuntimeCellTest : public ::testing::Test {
 protected:
  void SetUp() override { scripted = &runtime_; }
  // The release function writes through this pointer, so a test must drop its cell and
  // environments before its body ends. Locals of the body do that by themselves.
  void TearDown() override { scripted = nullptr; }

  // A cell over `candidates`; loading fails for paths in `unloadable`.
  OnnxRuntimeLoader loader(std::vector<fs::path> candidates, std::vector<fs::path> unloadable = {}) {
    // The callbacks hold copies of both lists, so a cell may outlive the arguments given here, but
    // it must not outlive the fixture, which they reach through this.
    return OnnxRuntimeLoader{
        .candidates =
            [this, candidates] {
              ++candidate_builds_;
              return candidates;
            },
        .load_library = [this, unloadable](const fs::path& path) -> Result<const OrtApi*, std::string> {
          // Recorded before the outcome is decided, so loaded_ also holds the paths that fail.
          loaded_.push_back(path);
          if (std::ranges::find(unloadable, path) != unloadable.end()) return fail(std::string("bad ELF"));
          return &api_;
        },
    };
  }
  // The content is no library. The scripted loader goes by the path alone, and the file is there
  // so that the cell finds something at the candidate's place.
  fs::path file(const std::string& name) {
    write_file(dir_.path() / name, "library");
    return dir_.path() / name;
  }

  TempDir dir_;
  ScriptedRuntime runtime_;
  // Kept as a member so that its address stays the same for the whole test; one test compares that
  // address with what the environment returns.
  OrtApi api_ = scripted_api();
  int candidate_builds_ = 0;
  std::vector<fs::path> loaded_;
};

TEST_F(OnnxRuntimeCellTest, FailureTextsNameTheLastCandidateThatFailed) {
  const fs::path missing = dir_.path() / "missing.so";
  // The name looks like a library but the path is a directory, which must be passed over without a
  // load attempt.
  fs::create_directory(dir_.path() / "folder.so");
  const fs::path folder = dir_.path() / "folder.so";
  const fs::path a = file("a.so"), b = file("b.so");
  const std::string no_library = "no ONNX Runtime dynamic library found on host";
  const struct {
    const char* name;
    std::vector<fs::path> candidates;
    std::vector<fs::path> unloadable;
    // A count above the number of candidates, such as 5, means that every attempt is refused.
    int env_failures;
    std::string error;  // empty: an environment
    // Paths handed to load_library, in order. When the environment is refused once over {a, b},
    // only a is loaded: b must exist, but the second CreateEnv uses the table already in hand,
    // giving one load and two creations.
    std::vector<fs::path> loads;
    int env_creations;
  } cases[] = {
      {"nothing exists", {missing, folder}, {}, 0, no_library, {}, 0},
      {"a folder does not change the text", {a, folder, missing}, {a}, 0, "ort dlopen " + a.string() + " failed: bad ELF", {a}, 0},
      {"unloadable then loadable", {a, b}, {a}, 0, "", {a, b}, 1},
      {"both unloadable", {a, b}, {a, b}, 0, "ort dlopen " + b.string() + " failed: bad ELF", {a, b}, 0},
      {"the first that loads is used", {missing, a, b}, {}, 0, "", {a}, 1},
      {"environment refused once: the next candidate reuses the library", {a, b}, {}, 1, "", {a}, 2},
      {"environment always refused", {a, b}, {}, 5, "ort env build from " + b.string() + " failed: refusal 2", {a}, 2},
      {"environment refused, then nothing more exists", {a, missing}, {}, 5,
       "ort env build from " + a.string() + " failed: refusal 1", {a}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Assigned in place, so the global pointer set in SetUp still points at the fresh counters.
    runtime_ = ScriptedRuntime{};
    runtime_.failures_left = c.env_failures;
    loaded_.clear();
    candidate_builds_ = 0;
    OnnxRuntimeCell cell(loader(c.candidates, c.unloadable));
    // The second and third call must give the stored outcome; the counts after the loop would grow
    // if either of them searched or loaded again.
    for (int call = 0; call < 3; ++call) {
      auto environment = cell.get();
      if (c.error.empty()) {
        ASSERT_TRUE(environment.has_value()) << environment.error();
      } else {
        ASSERT_FALSE(environment.has_value());
        EXPECT_EQ(environment.error(), c.error);
      }
    }
    // One search of the file system and one initialisation, whatever the outcome.
    EXPECT_EQ(candidate_builds_, 1);
    EXPECT_EQ(loaded_, c.loads);
    EXPECT_EQ(runtime_.create_calls, c.env_creations);
  }
}

TEST_F(OnnxRuntimeCellTest, EnvironmentIsMadeAsSpecifiedAndSharedUntilTheLastReference) {
  // Held by pointer so that the cell can be destroyed while environments obtained from it are
  // still in use.
  auto cell = std::make_unique<OnnxRuntimeCell>(loader({file("a.so")}));
  auto first = cell->get();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(runtime_.logid, "vantrel");
  EXPECT_EQ(runtime_.level, ORT_LOGGING_LEVEL_ERROR);
  EXPECT_EQ(runtime_.telemetry_disabled, 1);
  EXPECT_EQ(&(*first)->api(), &api_);
  auto second = cell->get();
  EXPECT_EQ(*first, *second);
  // Three holders exist here: the cell, second and first. Dropping the first two must release
  // nothing, and dropping the last must release exactly once.
  cell.reset();
  // Assigning a failure destroys the value the result held, and with it that reference.
  second = fail(std::string("dropped"));
  EXPECT_EQ(runtime_.released, 0);
  first = fail(std::string("dropped"));
  EXPECT_EQ(runtime_.released, 1);
}

TEST_F(OnnxRuntimeCellTest, FailureIsNeverRetried) {
  const fs::path later = dir_.path() / "later.so";
  OnnxRuntimeCell cell(loader({later}));
  EXPECT_EQ(cell.get().error(), "no ONNX Runtime dynamic library found on host");
  // From here on the candidate exists and the scripted loader would accept it, so the same error
  // can only come from the remembered failure.
  write_file(later, "library");
  EXPECT_EQ(cell.get().error(), "no ONNX Runtime dynamic library found on host");
  EXPECT_EQ(candidate_builds_, 1);
  EXPECT_TRUE(loaded_.empty());
}

TEST_F(OnnxRuntimeCellTest, RacingCallersShareOneInitialisation) {
  const fs::path a = file("a.so");
  // A race depends on timing, so it is tried many times with a new cell in each round.
  for (int round = 0; round < 50; ++round) {
    runtime_ = ScriptedRuntime{};
    candidate_builds_ = 0;
    OnnxRuntimeCell cell(loader({a}));
    constexpr int kThreads = 4;
    // Lets the threads go only when all four have arrived, so their first calls to get() fall as
    // close together as possible.
    std::barrier start(kThreads);
    std::vector<SharedOnnxRuntime> got(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      // The index is captured by value because the loop variable moves on. Each thread writes only
      // its own element of got, so no lock is needed there.
      threads.emplace_back([&, t] {
        start.arrive_and_wait();
        // A failure becomes null here and is reported after the join, on the main thread.
        got[t] = cell.get().value_or(nullptr);
      });
    }
    // The counters are plain integers; joining first makes it valid to read them here and to reset
    // them in the next round.
    for (auto& thread : threads) thread.join();
    ASSERT_EQ(candidate_builds_, 1);
    ASSERT_EQ(runtime_.create_calls, 1);
    for (const auto& environment : got) {
      ASSERT_NE(environment, nullptr);
      ASSERT_EQ(environment, got[0]);
    }
  }
}

// The real runtime, found through ORT_DYLIB_PATH, from two threads at the same moment.
TEST(OnnxRuntimeEnvironment, TwoThreadsGetTheSameRealEnvironment) {
  std::barrier start(2);
  Result<SharedOnnxRuntime, std::string> first, second;
  std::thread other([&] {
    start.arrive_and_wait();
    second = onnxruntime_environment();
  });
  start.arrive_and_wait();
  first = onnxruntime_environment();
  // Join before any assertion: a fatal one returns from the test, and destroying a thread that is
  // still joinable ends the process.
  other.join();
  ASSERT_TRUE(first.has_value()) << first.error();
  ASSERT_TRUE(second.has_value()) << second.error();
  EXPECT_EQ(*first, *second);
  EXPECT_NE((*first)->env(), nullptr);
}

// Owners of ONNX Runtime objects made through the C API.
template <class T>
using OrtPtr = std::unique_ptr<T, std::function<void(T*)>>;

// Records a failure but lets the test go on, so pointers that later calls depend on are asserted
// separately. The message is read before the status that owns it is released.
void check(const OrtApi& api, OrtStatus* status) {
  if (!status) return;
  ADD_FAILURE() << api.GetErrorMessage(status);
  api.ReleaseStatus(status);
}

// Builds a model for y = 2x + 0.5 and saves it at the path given as first argument. The
// one-element constants are broadcast over the four inputs. The IR version is set by hand because
// a runtime rejects models with a newer one than it knows, whatever the installed onnx package
// writes by default.
constexpr const char* kTinyModelScript = R"(import sys
import onnx
from onnx import TensorProto, helper
x = helper.make_tensor_value_info("x", TensorProto.FLOAT, [1, 4])
y = helper.make_tensor_value_info("y", TensorProto.FLOAT, [1, 4])
scale = helper.make_tensor("scale", TensorProto.FLOAT, [1], [2.0])
offset = helper.make_tensor("offset", TensorProto.FLOAT, [1], [0.5])
nodes = [helper.make_node("Mul", ["x", "scale"], ["scaled"]), helper.make_node("Add", ["scaled", "offset"], ["y"])]
graph = helper.make_graph(nodes, "tiny", [x], [y], [scale, offset])
model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)])
model.ir_version = 8
onnx.checker.check_model(model)
onnx.save(model, sys.argv[1])
)";

TEST(OnnxRuntimeEnvironment, RunsATinyModelThroughTheBinding) {
  TempDir dir;
  write_file(dir.path() / "make_model.py", kTinyModelScript);
  const fs::path model = dir.path() / "tiny.onnx";
  const auto made = run_program({"/usr/bin/python3", (dir.path() / "make_model.py").string(), model.string()}, {});
  ASSERT_EQ(made.exit_code, 0) << "python3-onnx could not build the model";

  auto environment = onnxruntime_environment();
  ASSERT_TRUE(environment.has_value()) << environment.error();
  // Borrowed from the environment, which is declared first and so destroyed last, after the owners
  // below have called their release functions.
  const OrtApi& api = (*environment)->api();

  OrtSessionOptions* raw_options = nullptr;
  check(api, api.CreateSessionOptions(&raw_options));
  OrtPtr<OrtSessionOptions> options(raw_options, api.ReleaseSessionOptions);
  check(api, api.SetIntraOpNumThreads(options.get(), 1));
  OrtSession* raw_session = nullptr;
  check(api, api.CreateSession((*environment)->env(), model.c_str(), options.get(), &raw_session));
  ASSERT_NE(raw_session, nullptr);
  OrtPtr<OrtSession> session(raw_session, api.ReleaseSession);

  OrtMemoryInfo* raw_memory = nullptr;
  check(api, api.CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &raw_memory));
  OrtPtr<OrtMemoryInfo> memory(raw_memory, api.ReleaseMemoryInfo);
  std::array<float, 4> input = {1.0f, -2.0f, 0.25f, 10.0f};
  const std::array<std::int64_t, 2> shape = {1, 4};
  OrtValue* raw_input = nullptr;
  // The tensor uses the input array in place and does not copy it, so the array must outlive the
  // value. The length is in bytes, 16 for four floats, whereas the shape counts elements.
  check(api, api.CreateTensorWithDataAsOrtValue(memory.get(), input.data(), sizeof input, shape.data(), shape.size(),
                                                ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &raw_input));
  OrtPtr<OrtValue> input_value(raw_input, api.ReleaseValue);

  const char* input_names[] = {"x"};
  const char* output_names[] = {"y"};
  const OrtValue* inputs[] = {input_value.get()};
  // Null asks the runtime to allocate the output itself; the caller then has to release it.
  OrtValue* raw_output = nullptr;
  check(api, api.Run(session.get(), nullptr, input_names, inputs, 1, output_names, 1, &raw_output));
  ASSERT_NE(raw_output, nullptr);
  OrtPtr<OrtValue> output(raw_output, api.ReleaseValue);
  float* values = nullptr;
  check(api, api.GetTensorMutableData(output.get(), reinterpret_cast<void**>(&values)));
  ASSERT_NE(values, nullptr);
  // Exact comparison works because these values have exact binary forms: 2 * 0.25 + 0.5 is 1.0 and
  // 2 * -2 + 0.5 is -3.5. The vector copies the data while the output tensor still owns it.
  EXPECT_EQ(std::vector<float>(values, values + 4), (std::vector<float>{2.5f, -3.5f, 1.0f, 20.5f}));
}

// Fresh processes of the probe, copied into a folder laid out per case, so the real cell,
// the real candidate list and the real loader run from their first call.
TEST(OnnxRuntimeEnvironment, FreshProcessesFindTheLibraryInTheirOrder) {
  // The last candidate is the system one. The probe would find it too, and the cases that expect a
  // failure would not fail.
  if (fs::exists(onnxruntime_candidates().back())) {
    GTEST_SKIP() << "a system ONNX Runtime is installed; the no-library cases cannot run here";
  }
  enum class Kind { Corrupt, Real, Folder };
  const std::string no_library = "error: no ONNX Runtime dynamic library found on host\n";
  const struct {
    const char* name;
    std::vector<std::pair<std::string, Kind>> layout;
    std::optional<std::string> ort_dylib_path;  // "{dir}" stands for the program folder
    std::string expected;                       // ends in "…" for a prefix
  } cases[] = {
      {"nothing anywhere", {}, std::nullopt, no_library},
      {"only a corrupt library", {{"libonnxruntime.so.1", Kind::Corrupt}}, std::nullopt,
       "error: ort dlopen {dir}/libonnxruntime.so.1 failed: …"},
      {"corrupt beside the program, good in resources",
       {{"libonnxruntime.so.1", Kind::Corrupt}, {"resources/libonnxruntime.so.1", Kind::Real}}, std::nullopt, "ok\n"},
      {"good in lib only", {{"lib/libonnxruntime.so.1", Kind::Real}}, std::nullopt, "ok\n"},
      {"the last failure is kept",
       {{"libonnxruntime.so.1", Kind::Corrupt}, {"lib/libonnxruntime.so.1", Kind::Corrupt}}, std::nullopt,
       "error: ort dlopen {dir}/lib/libonnxruntime.so.1 failed: …"},
      {"variable naming a folder", {{"ort", Kind::Folder}}, "{dir}/ort", no_library},
      {"variable with spaces around it", {{"my-libonnxruntime.so", Kind::Real}}, "  {dir}/my-libonnxruntime.so  ", "ok\n"},
      {"corrupt variable, good beside the program",
       {{"my-libonnxruntime.so", Kind::Corrupt}, {"libonnxruntime.so.1", Kind::Real}}, "{dir}/my-libonnxruntime.so", "ok\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    auto expand = [&](std::string text) {
      // Searches from the start after each replacement until no placeholder is left, so the
      // folder's own path must not contain "{dir}". The 5 is the length of that placeholder.
      for (std::size_t at; (at = text.find("{dir}")) != std::string::npos;) text.replace(at, 5, dir.path().string());
      return text;
    };
    const fs::path program = dir.path() / "probe";
    // A copy and not a link, since /proc/self/exe resolves links and the probe would then search
    // the folder of the original binary.
    fs::copy_file(VANTREL_ORT_PROBE, program);
    for (const auto& [name, kind] : c.layout) {
      const fs::path path = dir.path() / name;
      fs::create_directories(path.parent_path());
      switch (kind) {
        // The literal is split because a hex escape takes every hex digit that follows, and the E
        // of ELF is one.
        case Kind::Corrupt: write_file(path, "\x7f" "ELF but nothing more"); break;
        case Kind::Real: fs::create_symlink(kRealLibrary, path); break;
        case Kind::Folder: fs::create_directory(path); break;
      }
    }
    // Stays empty for cases without a variable; their results hold only if the probe does not see
    // this process's own ORT_DYLIB_PATH.
    std::vector<std::string> environment;
    if (c.ort_dylib_path) environment.push_back("ORT_DYLIB_PATH=" + expand(*c.ort_dylib_path));
    const auto run = run_program({program.string()}, environment);
    // The probe exits with 0 even when no library is found; the outcome is in its output.
    EXPECT_EQ(run.exit_code, 0);
    const std::string expected = expand(c.expected);
    if (expected.ends_with("…")) {
      // The ellipsis takes several bytes in UTF-8, so its size is measured and not assumed to be
      // 1. What follows the prefix is the loader's own reason, which is not compared.
      const std::string prefix = expected.substr(0, expected.size() - std::string_view("…").size());
      EXPECT_TRUE(run.output.starts_with(prefix)) << run.output;
    } else {
      EXPECT_EQ(run.output, expected);
    }
  }
}

}  // namespace
}  // namespace vantrel::semantic
