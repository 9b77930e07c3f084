#pragma once

namespace vantrel::archive {

// The whole version-13 creation script, run as one batch.
extern const char* const kArchiveDdl;

}  // namespace vantrel::archive
