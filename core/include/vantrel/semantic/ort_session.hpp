#pragma once
// Model sessions on the process-wide ONNX Runtime environment: one owner per ONNX Runtime
// object (session options, session, type information, values), the session's declared inputs
// and outputs read once, tensors made from our arrays and read back as floats. Every model of
// the program (the semantic embedder, the speech models) runs through this layer. Errors are
// ONNX Runtime's own texts; callers put their context in front.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <onnxruntime_c_api.h>

#include "vantrel/common/result.hpp"
#include "vantrel/semantic/onnxruntime.hpp"

namespace vantrel::semantic {

// Releases one ONNX Runtime object through the API table's function for its type.
template <class T>
struct OrtReleaser {
  void(ORT_API_CALL* release)(T*) = nullptr;
  void operator()(T* object) const {
    if (object != nullptr && release != nullptr) release(object);
  }
};
template <class T>
using OrtOwned = std::unique_ptr<T, OrtReleaser<T>>;

// A declared input or output of a model.
struct OrtPortInfo {
  std::string name;
  // The element type when the port is a tensor; nothing for sequences, maps and the like.
  std::optional<ONNXTensorElementDataType> element_type;
  std::vector<std::int64_t> shape;  // -1 for a dimension fixed only at run time
};

// A tensor's shape and its elements, borrowed from the value that holds them.
struct OrtFloatTensorView {
  std::vector<std::int64_t> shape;
  std::span<const float> values;
};

// A tensor of any element type: its type, shape and raw elements (`count` of them).
struct OrtTensorView {
  ONNXTensorElementDataType element_type = ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
  std::vector<std::int64_t> shape;
  const void* data = nullptr;
  std::size_t count = 0;
  template <class T>
  [[nodiscard]] std::span<const T> as() const {
    return {static_cast<const T*>(data), count};
  }
};

// Which step of opening a model failed, for callers whose texts name it.
enum class OrtOpenStep { SessionOptions, Threads, Session, Ports };
struct OrtOpenError {
  OrtOpenStep step = OrtOpenStep::Session;
  std::string message;  // ONNX Runtime's own text
};

// One value produced by or handed to a session.
class OrtTensor {
 public:
  OrtTensor(const OrtApi& api, OrtValue* value) : api_(&api), value_(value, OrtReleaser<OrtValue>{api.ReleaseValue}) {}

  [[nodiscard]] const OrtValue* get() const { return value_.get(); }
  // The shape and elements of a float tensor; any other value is refused.
  [[nodiscard]] Result<OrtFloatTensorView, std::string> float_data() const;
  // Any tensor; a value that is no tensor is refused.
  [[nodiscard]] Result<OrtTensorView, std::string> tensor_data() const;

 private:
  const OrtApi* api_;
  OrtOwned<OrtValue> value_;
};

struct OrtSessionSettings {
  int intra_op_threads = 2;
};

struct OrtNamedInput {
  const char* name;
  const OrtTensor* tensor;
};

// A model opened on the CPU. Keeps the environment alive as long as it lives. Running is safe
// from several threads at once; owners that need one run at a time hold their own lock.
class OrtModelSession {
 public:
  static Result<OrtModelSession, OrtOpenError> open(SharedOnnxRuntime runtime, const std::filesystem::path& model,
                                                    const OrtSessionSettings& settings = {});

  [[nodiscard]] const std::vector<OrtPortInfo>& inputs() const { return inputs_; }
  [[nodiscard]] const std::vector<OrtPortInfo>& outputs() const { return outputs_; }

  // Tensors that own a copy of `values`, laid out as `shape` (whose product is their count).
  [[nodiscard]] Result<OrtTensor, std::string> make_tensor(std::span<const std::int64_t> values,
                                                           std::span<const std::int64_t> shape) const;
  [[nodiscard]] Result<OrtTensor, std::string> make_tensor(std::span<const std::int32_t> values,
                                                           std::span<const std::int64_t> shape) const;
  [[nodiscard]] Result<OrtTensor, std::string> make_tensor(std::span<const float> values,
                                                           std::span<const std::int64_t> shape) const;

  // Runs the model with `inputs` and returns the outputs named, in that order.
  [[nodiscard]] Result<std::vector<OrtTensor>, std::string> run(std::span<const OrtNamedInput> inputs,
                                                                std::span<const char* const> output_names) const;

 private:
  OrtModelSession(SharedOnnxRuntime runtime, OrtOwned<OrtSession> session)
      : runtime_(std::move(runtime)), session_(std::move(session)) {}
  [[nodiscard]] Result<OrtTensor, std::string> make_tensor(const void* bytes, std::size_t element_size,
                                                           std::size_t count, std::span<const std::int64_t> shape,
                                                           ONNXTensorElementDataType type) const;

  SharedOnnxRuntime runtime_;
  OrtOwned<OrtSession> session_;
  std::vector<OrtPortInfo> inputs_;
  std::vector<OrtPortInfo> outputs_;
};

}  // namespace vantrel::semantic
