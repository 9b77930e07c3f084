#pragma once
// Opening a file or folder in the desktop's file manager.

#include <filesystem>
#include <string>

namespace vantrel::shell {

// "file://" and the absolute path with every byte outside the unreserved characters and "/"
// percent-encoded.
std::string file_uri(const std::filesystem::path& path);

// Hands the path's file URI to the desktop's default handler without waiting; a failure to
// start it is ignored, as the caller answers with the path either way.
void open_in_explorer(const std::filesystem::path& path);

}  // namespace vantrel::shell
