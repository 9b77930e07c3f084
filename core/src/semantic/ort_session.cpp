/*
 * Wraps the ONNX Runtime C API for one model: opening a session, building input tensors, running
 * the model and reading the results. OrtModelSession::open() creates the session and records the
 * name, element type and shape of its inputs and outputs. make_tensor() then copies caller data
 * into tensors owned by the runtime, run() passes them through the model, and
 * OrtTensor::tensor_data() or float_data() gives a view of an output. A failed C call yields a
 * status object, which take_status_message() turns into text and releases, while raw handles go
 * into owning wrappers before the next call that can fail.
 */
#include "vantrel/semantic/ort_session.hpp"

#include <cstring>

#include "ort_status.hpp"

namespace vantrel::semantic {
namespace fs = std::filesystem;
namespace {

// A text ONNX Runtime allocated for us, freed through the same allocator.
class AllocatedText {
 public:
  AllocatedText(const OrtApi& api, OrtAllocator* allocator) : api_(api), allocator_(allocator) {}
  AllocatedText(const AllocatedText&) = delete;
  AllocatedText& operator=(const AllocatedText&) = delete;
  ~AllocatedText() {
    if (text_ == nullptr) return;
    // Freeing can itself report a failure; a destructor has no one to tell, so the status is only
    // released to avoid leaking it.
    if (OrtStatus* status = api_.AllocatorFree(allocator_, text_)) api_.ReleaseStatus(status);
  }
  // Meant to be filled once per object: a second write would overwrite the first pointer, and that
  // text would then not be freed.
  char** out() { return &text_; }
  [[nodiscard]] std::string value() const { return text_ != nullptr ? text_ : ""; }

 private:
  const OrtApi& api_;
  OrtAllocator* allocator_;
  char* text_ = nullptr;
};

Result<std::vector<std::int64_t>, std::string> tensor_shape(const OrtApi& api, const OrtTensorTypeAndShapeInfo* info) {
  // The number of dimensions is asked first to size the buffer. A scalar has none and gives an
  // empty shape; in a model's port, a dimension without a fixed size comes back as -1.
  std::size_t count = 0;
  if (OrtStatus* status = api.GetDimensionsCount(info, &count)) return fail(take_status_message(api, status));
  std::vector<std::int64_t> shape(count);
  if (OrtStatus* status = api.GetDimensions(info, shape.data(), count)) return fail(take_status_message(api, status));
  return shape;
}

using NameGetter = OrtStatus*(ORT_API_CALL*)(const OrtSession*, std::size_t, OrtAllocator*, char**);
using TypeGetter = OrtStatus*(ORT_API_CALL*)(const OrtSession*, std::size_t, OrtTypeInfo**);

// Reads one port by index. The two getters decide whether it is an input or an output, so both
// must come from the same side; otherwise the name of one port would be paired with the type of
// another.
Result<OrtPortInfo, std::string> port_info(const OrtApi& api, const OrtSession* session, std::size_t index,
                                           NameGetter get_name, TypeGetter get_type) {
  OrtAllocator* allocator = nullptr;
  if (OrtStatus* status = api.GetAllocatorWithDefaultOptions(&allocator)) return fail(take_status_message(api, status));
  OrtPortInfo port;
  AllocatedText name(api, allocator);
  if (OrtStatus* status = get_name(session, index, allocator, name.out())) return fail(take_status_message(api, status));
  // Copied into the port, because the runtime's own text is freed when `name` goes out of scope.
  port.name = name.value();

  OrtTypeInfo* raw_type = nullptr;
  if (OrtStatus* status = get_type(session, index, &raw_type)) return fail(take_status_message(api, status));
  // Owned from here on, so each return below releases it. The tensor information is only borrowed
  // from it and must not be used after this object is gone.
  const OrtOwned<OrtTypeInfo> type(raw_type, {api.ReleaseTypeInfo});
  const OrtTensorTypeAndShapeInfo* tensor = nullptr;  // owned by the type information
  if (OrtStatus* status = api.CastTypeInfoToTensorInfo(type.get(), &tensor)) return fail(take_status_message(api, status));
  // For a port that is not a tensor, such as a sequence or a map, the cast succeeds but gives
  // null. The port is then returned with its name alone, and element type and shape keep their
  // defaults.
  if (tensor == nullptr) return port;
  ONNXTensorElementDataType element = ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
  if (OrtStatus* status = api.GetTensorElementType(tensor, &element)) return fail(take_status_message(api, status));
  port.element_type = element;
  auto shape = tensor_shape(api, tensor);
  if (!shape) return fail(shape.error());
  port.shape = std::move(*shape);
  return port;
}

// Entry i of the result is the model's port i. The first port that cannot be read fails the whole
// list, so a caller does not get a list with gaps.
Result<std::vector<OrtPortInfo>, std::string> ports(const OrtApi& api, const OrtSession* session, bool inputs) {
  std::size_t count = 0;
  OrtStatus* status = inputs ? api.SessionGetInputCount(session, &count) : api.SessionGetOutputCount(session, &count);
  if (status) return fail(take_status_message(api, status));
  std::vector<OrtPortInfo> out;
  for (std::size_t i = 0; i < count; ++i) {
    auto port = inputs ? port_info(api, session, i, api.SessionGetInputName, api.SessionGetInputTypeInfo)
                       : port_info(api, session, i, api.SessionGetOutputName, api.SessionGetOutputTypeInfo);
    if (!port) return fail(port.error());
    out.push_back(std::move(*port));
  }
  return out;
}

}  // namespace

Result<OrtModelSession, OrtOpenError> OrtModelSession::open(SharedOnnxRuntime runtime, const fs::path& model,
                                                            const OrtSessionSettings& settings) {
  // This reference is still used after `runtime` has been moved into the session below; the move
  // passes the shared ownership on and does not end the environment.
  const OrtApi& api = runtime->api();
  const auto failed = [&](OrtOpenStep step, std::string message) { return fail(OrtOpenError{step, std::move(message)}); };
  OrtSessionOptions* raw_options = nullptr;
  if (OrtStatus* status = api.CreateSessionOptions(&raw_options)) {
    return failed(OrtOpenStep::SessionOptions, take_status_message(api, status));
  }
  // The options are needed only until the session has been created, so they are released when this
  // function returns.
  const OrtOwned<OrtSessionOptions> options(raw_options, {api.ReleaseSessionOptions});
  if (OrtStatus* status = api.SetIntraOpNumThreads(options.get(), settings.intra_op_threads)) {
    return failed(OrtOpenStep::Threads, take_status_message(api, status));
  }
  OrtSession* raw_session = nullptr;
  if (OrtStatus* status = api.CreateSession(runtime->env(), model.c_str(), options.get(), &raw_session)) {
    return failed(OrtOpenStep::Session, take_status_message(api, status));
  }
  // The session handle has an owner before the ports are read, so a failure there releases the
  // session as well.
  OrtModelSession session(std::move(runtime), OrtOwned<OrtSession>(raw_session, {api.ReleaseSession}));
  auto inputs = ports(api, session.session_.get(), true);
  if (!inputs) return failed(OrtOpenStep::Ports, inputs.error());
  auto outputs = ports(api, session.session_.get(), false);
  if (!outputs) return failed(OrtOpenStep::Ports, outputs.error());
  session.inputs_ = std::move(*inputs);
  session.outputs_ = std::move(*outputs);
  return session;
}

Result<OrtTensor, std::string> OrtModelSession::make_tensor(std::span<const std::int64_t> values,
                                                            std::span<const std::int64_t> shape) const {
  // Element size and type constant must describe the same type: the overload called here sees only
  // raw bytes and cannot notice a mismatch.
  return make_tensor(values.data(), sizeof(std::int64_t), values.size(), shape, ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64);
}

Result<OrtTensor, std::string> OrtModelSession::make_tensor(std::span<const std::int32_t> values,
                                                            std::span<const std::int64_t> shape) const {
  return make_tensor(values.data(), sizeof(std::int32_t), values.size(), shape, ONNX_TENSOR_ELEMENT_DATA_TYPE_INT32);
}

Result<OrtTensor, std::string> OrtModelSession::make_tensor(std::span<const float> values,
                                                            std::span<const std::int64_t> shape) const {
  return make_tensor(values.data(), sizeof(float), values.size(), shape, ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT);
}

Result<OrtTensor, std::string> OrtModelSession::make_tensor(const void* bytes, std::size_t element_size,
                                                            std::size_t count, std::span<const std::int64_t> shape,
                                                            ONNXTensorElementDataType type) const {
  const OrtApi& api = runtime_->api();
  // Starting at 1 makes an empty shape a scalar that needs exactly one value. Shape {2, 3} needs 6
  // values, and {1, 0} needs none.
  std::int64_t elements = 1;
  for (const std::int64_t dimension : shape) elements *= dimension;
  // The sign is tested before the cast, since a negative product would turn into a huge unsigned
  // number.
  if (elements < 0 || static_cast<std::size_t>(elements) != count) {
    return fail(std::string("tensor shape does not match its element count"));
  }
  OrtAllocator* allocator = nullptr;
  if (OrtStatus* status = api.GetAllocatorWithDefaultOptions(&allocator)) return fail(take_status_message(api, status));
  OrtValue* raw = nullptr;
  // The runtime allocates the buffer itself, so the tensor does not depend on the caller's values
  // once they are copied in.
  if (OrtStatus* status = api.CreateTensorAsOrtValue(allocator, shape.data(), shape.size(), type, &raw)) {
    return fail(take_status_message(api, status));
  }
  OrtTensor tensor(api, raw);
  void* data = nullptr;
  if (OrtStatus* status = api.GetTensorMutableData(raw, &data)) return fail(take_status_message(api, status));
  // An empty span may have a null data pointer, which memcpy must not be given even for zero
  // bytes. Six floats copy 6 * 4 = 24 bytes.
  if (count > 0) std::memcpy(data, bytes, count * element_size);
  return tensor;
}

// Returns the outputs in the order of `output_names`. Input names and tensors are borrowed for the
// length of the call, and the two input arrays are parallel: entry i of one belongs to entry i of
// the other.
Result<std::vector<OrtTensor>, std::string> OrtModelSession::run(std::span<const OrtNamedInput> inputs,
                                                                 std::span<const char* const> output_names) const {
  const OrtApi& api = runtime_->api();
  std::vector<const char*> input_names;
  std::vector<const OrtValue*> input_values;
  for (const OrtNamedInput& input : inputs) {
    input_names.push_back(input.name);
    input_values.push_back(input.tensor->get());
  }
  // A null entry asks the runtime to allocate that output, and it also marks the outputs that a
  // failed run did not produce.
  std::vector<OrtValue*> raw_outputs(output_names.size(), nullptr);
  OrtStatus* status = api.Run(session_.get(), nullptr, input_names.data(), input_values.data(), input_values.size(),
                              output_names.data(), output_names.size(), raw_outputs.data());
  // Whatever the run produced is owned from here on, also on failure.
  std::vector<OrtTensor> outputs;
  for (OrtValue* value : raw_outputs) {
    if (value != nullptr) outputs.emplace_back(api, value);
  }
  if (status) return fail(take_status_message(api, status));
  // Null outputs were skipped above, which would shift the later ones forward; comparing the
  // counts keeps position i tied to name i.
  if (outputs.size() != output_names.size()) return fail(std::string("a requested output was not produced"));
  return outputs;
}

// The view's data pointer leads into this tensor's own buffer and is not a copy, so the view must
// not be used after the tensor is destroyed. The shape, in contrast, is copied.
Result<OrtTensorView, std::string> OrtTensor::tensor_data() const {
  const OrtApi& api = *api_;
  int is_tensor = 0;
  if (OrtStatus* status = api.IsTensor(value_.get(), &is_tensor)) return fail(take_status_message(api, status));
  if (!is_tensor) return fail(std::string("the value is not a tensor"));
  OrtTensorTypeAndShapeInfo* raw_info = nullptr;
  if (OrtStatus* status = api.GetTensorTypeAndShape(value_.get(), &raw_info)) return fail(take_status_message(api, status));
  const OrtOwned<OrtTensorTypeAndShapeInfo> info(raw_info, {api.ReleaseTensorTypeAndShapeInfo});
  OrtTensorView view;
  if (OrtStatus* status = api.GetTensorElementType(info.get(), &view.element_type)) {
    return fail(take_status_message(api, status));
  }
  auto shape = tensor_shape(api, info.get());
  if (!shape) return fail(shape.error());
  view.shape = std::move(*shape);
  if (OrtStatus* status = api.GetTensorShapeElementCount(info.get(), &view.count)) {
    return fail(take_status_message(api, status));
  }
  void* data = nullptr;
  if (OrtStatus* status = api.GetTensorMutableData(value_.get(), &data)) return fail(take_status_message(api, status));
  view.data = data;
  return view;
}

Result<OrtFloatTensorView, std::string> OrtTensor::float_data() const {
  auto view = tensor_data();
  if (!view) return fail(view.error());
  // The type has to be checked before as<float>(), because the view carries an untyped pointer.
  if (view->element_type != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT) {
    return fail("tensor element type " + std::to_string(static_cast<int>(view->element_type)) + " is not float");
  }
  return OrtFloatTensorView{std::move(view->shape), view->as<float>()};
}

}  // namespace vantrel::semantic
