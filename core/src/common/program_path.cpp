/*
 * Resolves /proc/self/exe to the running program's path, or nothing on an error or non-absolute
 * target.
 */
#include "vantrel/common/program_path.hpp"

#include <system_error>

namespace vantrel {

std::optional<std::filesystem::path> running_program_path() {
  std::error_code ec;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || !path.is_absolute()) return std::nullopt;
  return path;
}

}  // namespace vantrel
