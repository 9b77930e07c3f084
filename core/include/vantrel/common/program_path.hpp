#pragma once
// Where the running program's file lies: the folder it names is where the program looks for
// the files installed beside it (the OCR worker, the ONNX Runtime library, bundled models).

#include <filesystem>
#include <optional>

namespace vantrel {

// The absolute path of the running program's file, or nothing when the system cannot tell it.
std::optional<std::filesystem::path> running_program_path();

}  // namespace vantrel
