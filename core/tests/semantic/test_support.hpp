#pragma once
// Helpers the semantic tests share: temporary folders, child programs, and protobuf bytes
// written by hand for tokenizer fixtures.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::semantic::testing {

// A fresh folder under $TMPDIR, removed with everything in it at the end of the test.
class TempDir {
 public:
  TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

void write_file(const std::filesystem::path& path, std::string_view bytes);
std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path);
std::string read_text(const std::filesystem::path& path);

struct ProgramRun {
  int exit_code = -1;  // -1 when the program did not exit normally
  std::string output;  // standard output
};

// Runs `argv` with exactly `environment` ("NAME=value" entries) and collects its standard
// output; standard error goes to the test's own.
ProgramRun run_program(const std::vector<std::string>& argv, const std::vector<std::string>& environment);

// Protobuf wire-format pieces for SentencePiece model files.
void append_varint(std::string& out, std::uint64_t value);
void append_key(std::string& out, std::uint64_t field, std::uint64_t wire_type);
void append_length_delimited(std::string& out, std::uint64_t field, std::string_view content);

struct TestPiece {
  TestPiece(std::string text, float score = 0.0f, std::optional<std::uint64_t> type = std::nullopt)
      : text(std::move(text)), score(score), type(type) {}
  std::string text;
  float score;
  std::optional<std::uint64_t> type;  // absent means NORMAL
};
inline constexpr std::uint64_t kNormalPiece = 1, kUnknownPiece = 2, kControlPiece = 3, kUserDefinedPiece = 4,
                               kUnusedPiece = 5, kBytePiece = 6;

std::string sentencepiece_message(const TestPiece& piece);
// A ModelProto holding `pieces` in order (ids are their positions).
std::string sentencepiece_model(const std::vector<TestPiece>& pieces);

}  // namespace vantrel::semantic::testing
