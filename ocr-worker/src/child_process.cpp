#include "child_process.hpp"

#include <optional>
#include <system_error>
#include <thread>

namespace vantrel::ocr {

Result<ChildResult, ChildError> run_child(ChildRegistry& registry, const std::filesystem::path& program,
                                          std::span<const std::string> args, std::span<const std::uint8_t> input) {
  // Declared before the child so that, on every early return, the child is killed and reaped
  // first, which ends a write blocked on its full pipe, and the writer is joined after.
  std::jthread writer;
  std::optional<ChildError> write_error;

  auto spawned = ChildProcess::spawn({.program = program, .args = args, .registry = &registry});
  if (!spawned) return fail(spawned.error().with_context("start " + program.string() + ": "));
  std::optional<ChildProcess> child(std::move(spawned->process));
  const UniqueFd output = std::move(spawned->output);

  try {
    writer = std::jthread([fd = std::move(spawned->input), input, &write_error]() mutable {
      if (auto ok = write_all(fd.get(), input); !ok) write_error = ok.error();
      fd.reset();  // the child sees the end of its input
    });
  } catch (const std::system_error& e) {
    return fail(ChildError{std::string("start the input thread: ") + e.what()});
  }

  ChildResult result;
  std::uint8_t buffer[65536];
  for (;;) {
    auto n = read_some(output.get(), buffer);
    if (!n) return fail(n.error().with_context("read the output: "));
    if (*n == 0) break;
    result.output.append(reinterpret_cast<const char*>(buffer), *n);
  }
  result.exit_status = child->wait();
  child.reset();
  writer.join();
  if (write_error) return fail(write_error->with_context("write the input: "));
  return result;
}

}  // namespace vantrel::ocr
