#pragma once
// ONNX Runtime reports a failed call as a status object that the caller must release.

#include <string>

#include <onnxruntime_c_api.h>

namespace vantrel::semantic {

// ONNX Runtime's text of a failed call; releases the status.
inline std::string take_status_message(const OrtApi& api, OrtStatus* status) {
  std::string message = api.GetErrorMessage(status);
  api.ReleaseStatus(status);
  return message;
}

}  // namespace vantrel::semantic
