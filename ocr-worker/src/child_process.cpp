#include "child_process.hpp"

#include <optional>
#include <system_error>
#include <thread>

namespace vantrel::ocr {
namespace {

// Feeds a child's standard input from a thread of its own. The thread and the failure it
// reports belong to one object that joins the thread before either goes, so no return path
// can leave the thread writing into a result that no longer exists.
class InputWriter {
 public:
  InputWriter(UniqueFd input, std::span<const std::uint8_t> bytes)
      : thread_([this, fd = std::move(input), bytes]() mutable {
          if (auto ok = write_all(fd.get(), bytes); !ok) failure_ = ok.error();
          fd.reset();  // the child sees the end of its input
        }) {}
  InputWriter(const InputWriter&) = delete;
  InputWriter& operator=(const InputWriter&) = delete;
  ~InputWriter() {
    if (thread_.joinable()) thread_.join();
  }

  // Waits for the writer; the write's failure, if any.
  std::optional<ChildError> finish() {
    if (thread_.joinable()) thread_.join();
    return failure_;
  }

 private:
  std::optional<ChildError> failure_;  // before the thread, which writes it
  std::thread thread_;
};

}  // namespace

Result<ChildResult, ChildError> run_child(ChildRegistry& registry, const std::filesystem::path& program,
                                          std::span<const std::string> args, std::span<const std::uint8_t> input) {
  // Declared before the child so that, on every early return, the child is killed and reaped
  // first, which ends a write blocked on its full pipe, and the writer is joined after.
  std::optional<InputWriter> writer;

  auto spawned = ChildProcess::spawn({.program = program, .args = args, .registry = &registry});
  if (!spawned) return fail(spawned.error().with_context("start " + program.string() + ": "));
  std::optional<ChildProcess> child(std::move(spawned->process));
  const UniqueFd output = std::move(spawned->output);

  try {
    writer.emplace(std::move(spawned->input), input);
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
  if (auto write_error = writer->finish()) return fail(write_error->with_context("write the input: "));
  return result;
}

}  // namespace vantrel::ocr
