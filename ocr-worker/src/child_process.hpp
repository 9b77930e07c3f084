#pragma once
// Child programs run with their standard input and output on pipes. Every child is reaped on
// every path; the registry lets the watchdog end the children of a request before the worker
// itself ends, so none outlives it.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "vantrel/common/process.hpp"
#include "vantrel/common/result.hpp"

namespace vantrel::ocr {

using ChildError = MessageError;

struct ChildResult {
  int exit_status = -1;  // the exit code, or -1 when a signal ended the child
  std::string output;    // everything it wrote to standard output
};

// Starts `program` with `args` (argv[1]...), standard error on /dev/null, no descriptor but
// the two pipes inherited and SIGPIPE at its default. `input` is written to its standard input
// from a separate thread while its output is collected, so neither side can block the other.
// Waits without a time limit: the caller's watchdog bounds the wait. SIGPIPE must be ignored
// in the process, so that a child which stops reading makes the write fail instead.
Result<ChildResult, ChildError> run_child(ChildRegistry& registry, const std::filesystem::path& program,
                                          std::span<const std::string> args, std::span<const std::uint8_t> input);

}  // namespace vantrel::ocr
