#pragma once
// Where the program keeps everything: the data root, the pointer file a moved data root leaves
// behind, and the host name that labels backup records.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "vantrel/common/result.hpp"

namespace vantrel::shell {

// The data root's folder of encrypted voice-note audio files.
inline constexpr std::string_view kVoiceAudioFolderName = "audio";

// The data folder of this user: $XDG_DATA_HOME when absolute, else $HOME/.local/share, else
// the password database's home + ".local/share". The error says that none can be had.
Result<std::filesystem::path, std::string> user_data_folder();

// The data folder + "Vantrel/VantrelData".
Result<std::filesystem::path, std::string> default_data_root();
// The data folder + "Vantrel/data_root.txt"; none without a data folder.
std::optional<std::filesystem::path> data_root_pointer_path();

// The folder the pointer file names (trimmed of white space), when it is an existing folder and
// not a link; none otherwise, also on any read error.
std::optional<std::filesystem::path> resolve_data_root();

// Writes `root` (no line end) as the whole pointer file, atomically; its folders are created
// owner-only. Without a data folder nothing is written.
Result<void, std::string> write_data_root_pointer(const std::filesystem::path& root);

// VANTREL_DATA_ROOT when it is valid UTF-8 and not blank after trimming; its value untrimmed.
std::optional<std::filesystem::path> data_root_variable();

// VANTREL_DATA_ROOT, else the pointer's folder, else the default data root.
Result<std::filesystem::path, std::string> choose_data_root();

// COMPUTERNAME, else HOSTNAME (each when set and valid UTF-8), else the kernel's host name,
// else "Vantrel-linux".
std::string local_host_name();

}  // namespace vantrel::shell
