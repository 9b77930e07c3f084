// Puts frames of a known picture into the archive of the session's data root before the
// program starts; the program then opens the same archive with the same key from the keyring.
//
//   vantrel-e2e-seed-frame [COUNT WORD]
//
// Without arguments one frame of "exe:e2e". With them COUNT frames a minute apart, taking
// turns between the applications "E2E Viewer" and "E2E Ledger"; every second frame, counted
// from the newest, carries the recognised text WORD in one region. Prints one line per frame,
// oldest first: its file name, width and height.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "vantrel/archive/search.hpp"
#include "vantrel/archive/writes.hpp"
#include "vantrel/recording/frame_codec.hpp"
#include "vantrel/shell/app_state.hpp"
#include "vantrel/shell/archive_recovery.hpp"

namespace {

struct App {
  const char* bundle_id;
  const char* name;
};
constexpr App kApps[] = {{"exe:e2e", "E2E Viewer"}, {"exe:e2e-ledger", "E2E Ledger"}};

// A gradient whose blue channel differs per frame, so no two frames are the same picture.
std::vector<std::uint8_t> picture(std::uint32_t width, std::uint32_t height, int index) {
  std::vector<std::uint8_t> rgba(width * height * 4);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint8_t* pixel = &rgba[(y * width + x) * 4];
      pixel[0] = static_cast<std::uint8_t>(x * 255 / width);
      pixel[1] = static_cast<std::uint8_t>(y * 255 / height);
      pixel[2] = static_cast<std::uint8_t>(153 + index * 23);
      pixel[3] = 255;
    }
  }
  return rgba;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 1 && argc != 3) {
    std::fprintf(stderr, "usage: %s [COUNT WORD]\n", argv[0]);
    return 2;
  }
  const int count = argc == 3 ? std::atoi(argv[1]) : 1;
  const std::string word = argc == 3 ? argv[2] : "";
  if (count < 1 || count > 50) {
    std::fprintf(stderr, "seed: COUNT must be 1 to 50\n");
    return 2;
  }
  auto state = vantrel::shell::bootstrap_desktop_state();
  if (!state) {
    std::fprintf(stderr, "seed: %s\n", state.error().c_str());
    return 1;
  }
  // The session's keyring is shared by every test: on a fresh data root it may hold the key
  // of another test's archive, which the program would rightly report as a deleted history.
  // This root's archive gets a key of its own.
  const auto failure = (*state)->archive_failure.get();
  if (failure && failure->reason == "archive key exists but database file is missing") {
    if (auto deleted = (*state)->secret_store->delete_secret(vantrel::shell::kArchiveKeyService,
                                                              vantrel::shell::kArchiveKeyAccount);
        !deleted) {
      std::fprintf(stderr, "seed: %s\n", vantrel::platform::format_secret_store_error(deleted.error()).c_str());
      return 1;
    }
    if (auto reopened = vantrel::shell::reopen_archive(**state); !reopened) {
      std::fprintf(stderr, "seed: %s\n", reopened.error().c_str());
      return 1;
    }
  }
  const auto archive = (*state)->archive.get();
  if (!archive) {
    std::fprintf(stderr, "seed: the archive did not open\n");
    return 1;
  }
  constexpr std::uint32_t kWidth = 320;
  constexpr std::uint32_t kHeight = 180;
  for (int i = 0; i < count; ++i) {
    auto encoded =
        vantrel::recording::encode_frame(picture(kWidth, kHeight, i), kWidth, kHeight, vantrel::recording::CaptureQuality::Standard);
    if (!encoded) {
      std::fprintf(stderr, "seed: encoding failed\n");
      return 1;
    }
    const std::int64_t start = 1'700'000'000 + 60 * i;
    const std::string name = std::to_string(start) + "_e2e.webp";
    const App& app = kApps[i % 2];
    vantrel::archive::NewSnapshot frame;
    frame.filename = name;
    frame.data = encoded->webp;
    frame.thumbnail = encoded->thumbnail_jpeg;
    frame.start_time = static_cast<double>(start);
    frame.duration = 5.0;
    frame.bundle_id = app.bundle_id;
    frame.app_name_at_capture = app.name;
    auto saved = vantrel::archive::insert_snapshot(*archive, frame);
    if (!saved) {
      std::fprintf(stderr, "seed: %s\n", saved.error().display().c_str());
      return 1;
    }
    if (!word.empty() && (count - 1 - i) % 2 == 0) {
      const std::vector<vantrel::archive::TextRegion> regions{{word, 0.25, 0.4, 0.3, 0.15}};
      if (auto read = vantrel::archive::save_ocr_result(*archive, saved->snapshot_id, word, regions, static_cast<double>(start) + 1);
          !read) {
        std::fprintf(stderr, "seed: %s\n", read.error().display().c_str());
        return 1;
      }
    }
    std::printf("%s %u %u\n", name.c_str(), encoded->width, encoded->height);
  }
  return 0;
}
