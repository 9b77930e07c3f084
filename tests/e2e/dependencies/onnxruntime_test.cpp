#include <dlfcn.h>
#include <gtest/gtest.h>
#include <onnxruntime_c_api.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "vantrel/testing/files.hpp"
#include "vantrel/testing/temp_folder.hpp"

namespace {
namespace fs = std::filesystem;

// A model computing Y = X + X, written by python3-onnx.
const char* kMakeModel = R"(
import sys, onnx
from onnx import helper, TensorProto
x = helper.make_tensor_value_info('X', TensorProto.FLOAT, [1, 3])
y = helper.make_tensor_value_info('Y', TensorProto.FLOAT, [1, 3])
graph = helper.make_graph([helper.make_node('Add', ['X', 'X'], ['Y'])], 'double', [x], [y])
model = helper.make_model(graph, opset_imports=[helper.make_opsetid('', 13)])
model.ir_version = 8
onnx.save(model, sys.argv[1])
)";

TEST(OnnxRuntime, LoadsCreatesAnEnvironmentAndRunsATinyModel) {
  const std::string library = std::string(VANTREL_PROGRAM_DIR) + "/libonnxruntime.so.1";
  void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  auto get_base = reinterpret_cast<const OrtApiBase* (*)()>(dlsym(handle, "OrtGetApiBase"));
  ASSERT_NE(get_base, nullptr);
  EXPECT_STREQ(get_base()->GetVersionString(), "1.30.0");
  const OrtApi* api = get_base()->GetApi(17);
  ASSERT_NE(api, nullptr);

  std::string model;
  {
    const vantrel::testing::TempFolder folder("vantrel-ort");
    const fs::path model_path = folder.path() / "double.onnx";
    const fs::path script = folder.path() / "make.py";
    vantrel::testing::put_text(script, kMakeModel);
    ASSERT_EQ(std::system(("/usr/bin/python3 " + script.string() + " " + model_path.string()).c_str()), 0);
    model = vantrel::testing::file_text(model_path);
  }

  auto ok = [&](OrtStatus* status) {
    if (!status) return true;
    ADD_FAILURE() << api->GetErrorMessage(status);
    api->ReleaseStatus(status);
    return false;
  };
  OrtEnv* env = nullptr;
  ASSERT_TRUE(ok(api->CreateEnv(ORT_LOGGING_LEVEL_WARNING, "vantrel-test", &env)));
  ASSERT_TRUE(ok(api->DisableTelemetryEvents(env)));
  OrtSessionOptions* options = nullptr;
  ASSERT_TRUE(ok(api->CreateSessionOptions(&options)));
  OrtSession* session = nullptr;
  ASSERT_TRUE(ok(api->CreateSessionFromArray(env, model.data(), model.size(), options, &session)));

  OrtMemoryInfo* memory = nullptr;
  ASSERT_TRUE(ok(api->CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &memory)));
  std::array<float, 3> input{1.5f, -2.0f, 4.0f};
  const std::array<int64_t, 2> shape{1, 3};
  OrtValue* x = nullptr;
  ASSERT_TRUE(ok(api->CreateTensorWithDataAsOrtValue(memory, input.data(), sizeof input, shape.data(), shape.size(),
                                                     ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &x)));
  const char* input_names[] = {"X"};
  const char* output_names[] = {"Y"};
  OrtValue* y = nullptr;
  ASSERT_TRUE(ok(api->Run(session, nullptr, input_names, &x, 1, output_names, 1, &y)));
  float* out = nullptr;
  ASSERT_TRUE(ok(api->GetTensorMutableData(y, reinterpret_cast<void**>(&out))));
  EXPECT_EQ(out[0], 3.0f);
  EXPECT_EQ(out[1], -4.0f);
  EXPECT_EQ(out[2], 8.0f);

  api->ReleaseValue(y);
  api->ReleaseValue(x);
  api->ReleaseMemoryInfo(memory);
  api->ReleaseSession(session);
  api->ReleaseSessionOptions(options);
  api->ReleaseEnv(env);
}

}  // namespace
