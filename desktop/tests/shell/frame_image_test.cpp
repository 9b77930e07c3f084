// Frames taken out of the program, on a real archive with real WebP frames: the save dialog's
// request, what each chosen name receives, replaced files and failed writes, and the refusals
// copy and save share.
#include "vantrel/shell/frame_image.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "command_fixture.hpp"
#include "vantrel/archive/writes.hpp"
#include "vantrel/image/image.hpp"
#include "vantrel/recording/frame_codec.hpp"
#include "vantrel/testing/files.hpp"

namespace vantrel::shell {
namespace {

namespace fs = std::filesystem;
using vantrel::testing::file_bytes;

// The last extension alone is cut, so "a.b.webp" keeps "a.b", and a leading dot does not start an
// extension. Folder parts are dropped and a trailing slash is ignored. Where no usable name is
// left, as for an empty name, ".." or bytes that are not UTF-8, "moment" takes its place.
TEST(SaveImageDefaultName, IsTheFramesStemBetweenPrefixAndPng) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"frame_1750000000_001.webp", "Vantrel-frame_1750000000_001.png"},
      {"frame", "Vantrel-frame.png"},
      {"a.b.webp", "Vantrel-a.b.png"},
      {"a.", "Vantrel-a.png"},
      {".hidden", "Vantrel-.hidden.png"},
      {"folder/inner.webp", "Vantrel-inner.png"},
      {"folder/", "Vantrel-folder.png"},
      {"", "Vantrel-moment.png"},
      {"..", "Vantrel-moment.png"},
      {"\xff\xfe.webp", "Vantrel-moment.png"},
  };
  for (const auto& [frame, name] : cases) EXPECT_EQ(save_image_default_name(frame), name) << frame;
}

class FrameImage : public testing::ArchiveCommandTest {
 protected:
  // A save dialog that answers `chosen` and writes down what it was asked.
  DialogAsker answering(std::optional<fs::path> chosen) {
    // The choice is captured by value, so the same asker can be called repeatedly. It answers at
    // once on the calling thread and keeps a pointer to the fixture, which must outlive it.
    return [this, chosen](platform::FileDialogRequest request) {
      asked_.push_back(std::move(request));
      return chosen;
    };
  }
  std::vector<platform::FileDialogRequest> asked_;
};

TEST_F(FrameImage, WebpInAnyCaseGetsTheStoredBytesAndEveryOtherNameGetsThePngOfThePicture) {
  const auto stored = store_frame("frame-a.webp");
  const auto picture = recording::decode_frame_to_rgba(stored);
  ASSERT_TRUE(picture.has_value());
  struct Case {
    const char* name;
    bool stored_bytes;
  };
  // The extension decides, not the text of the name: "webp" without a dot has no extension and
  // gets a PNG. "out.jpg" also gets PNG bytes, under the name the user chose.
  for (const Case c : {Case{"out.png", false}, Case{"out.WEBP", true}, Case{"out.WebP", true}, Case{"out.jpg", false},
                       Case{"no-extension", false}, Case{"webp", false}}) {
    SCOPED_TRACE(c.name);
    const fs::path chosen = home_.path() / c.name;
    const auto saved = handle_save_frame_image_as(*state_, "frame-a.webp", answering(chosen));
    ASSERT_TRUE(saved.has_value()) << saved.error();
    EXPECT_EQ(*saved, std::optional<std::string>(chosen.string()));
    const auto written = file_bytes(chosen);
    if (c.stored_bytes) {
      EXPECT_EQ(written, stored);
    } else {
      // Looks at the bytes and not the name, which is how "out.jpg" is shown to hold a PNG.
      EXPECT_EQ(image::sniff_format(written), image::ImageFormat::Png);
      const auto decoded = image::decode_image(written);
      ASSERT_TRUE(decoded.has_value());
      EXPECT_EQ(decoded->width, picture->width);
      EXPECT_EQ(decoded->height, picture->height);
      EXPECT_EQ(decoded->pixels, picture->pixels) << "the PNG holds the stored frame's pixels";
    }
  }
  ASSERT_FALSE(asked_.empty());
  // The suggested name carries .png although the stored frame is WebP, in line with PNG being the
  // first filter.
  const platform::FileDialogRequest expected{
      .kind = platform::FileDialogKind::SaveFile,
      .title = "Save Image As",
      .start_folder = std::nullopt,
      .default_name = "Vantrel-frame-a.png",
      .filters = {{"PNG Image", "png"}, {"WebP Image", "webp"}},
  };
  EXPECT_EQ(asked_.front(), expected);
}

TEST_F(FrameImage, ASaveReplacesAnExistingFileAndACancelWritesNothing) {
  const auto stored = store_frame("frame-a.webp");
  const fs::path chosen = home_.path() / "existing.webp";
  vantrel::testing::put_text(chosen, "older contents");
  ASSERT_TRUE(handle_save_frame_image_as(*state_, "frame-a.webp", answering(chosen)).has_value());
  // Compares the whole file, so any tail left over from the older contents would show.
  EXPECT_EQ(file_bytes(chosen), stored);

  // Counts the entries directly inside the folder. A directory iterator can be walked once, so
  // each count makes a new one.
  const auto entries = [&] { return std::distance(fs::directory_iterator(home_.path()), fs::directory_iterator()); };
  const auto before = entries();
  const auto cancelled = handle_save_frame_image_as(*state_, "frame-a.webp", answering(std::nullopt));
  ASSERT_TRUE(cancelled.has_value());
  // A cancel is a success that holds no path. An error here would make the caller report a failure
  // the user did not have.
  EXPECT_EQ(*cancelled, std::nullopt);
  EXPECT_EQ(entries(), before);
}

TEST_F(FrameImage, AFileThatCannotBeWrittenAnswersTheSystemsText) {
  store_frame("frame-a.webp");
  const auto saved =
      handle_save_frame_image_as(*state_, "frame-a.webp", answering(home_.path() / "missing-folder" / "out.png"));
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error(), "Failed saving image: No such file or directory (os error 2)");
}

TEST_F(FrameImage, StoredBytesThatAreNoImageAnswerTheDecodersTextForPngAndAreSavedAsTheyAreForWebp) {
  const std::vector<std::uint8_t> garbage{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
  // The bytes go into the archive as they are, which gives a stored frame that can be read but not
  // decoded.
  testing::insert_test_frame(store(), "broken.webp", 1'750'000'000.0, 2.0, "exe:editor", garbage);

  const auto as_png = handle_save_frame_image_as(*state_, "broken.webp", answering(home_.path() / "out.png"));
  ASSERT_FALSE(as_png.has_value());
  // rfind with position 0 tests for a prefix, leaving the rest of the message to the decoder.
  EXPECT_EQ(as_png.error().rfind("image decoding failed: ", 0), 0u) << as_png.error();
  // Decoding comes before writing, so a failed conversion leaves no file behind.
  EXPECT_FALSE(fs::exists(home_.path() / "out.png"));
  EXPECT_EQ(copy_image_to_clipboard(garbage).error(), as_png.error());

  ASSERT_TRUE(handle_save_frame_image_as(*state_, "broken.webp", answering(home_.path() / "out.webp")).has_value());
  EXPECT_EQ(file_bytes(home_.path() / "out.webp"), garbage);
}

TEST_F(FrameImage, CopyAndSaveRefuseWhileLockedWithoutAnArchiveAndForAFrameNoLongerStored) {
  store_frame("frame-a.webp");
  store_frame("frame-gone.webp");
  ASSERT_TRUE(archive::delete_snapshot(store(), "frame-gone.webp").has_value());
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string filename;
    std::string text;
  };
  // The cases run in order and each inherits the state the one before left: the lock engaged in
  // the third still holds when the fourth closes the archive, and the fifth releases it with the
  // archive closed. The fourth also shows that the lock is reported ahead of the closed archive.
  const Case cases[] = {
      {"deleted", [] {}, "frame-gone.webp", "Moment image not found"},
      {"never stored", [] {}, "frame-none.webp", "Moment image not found"},
      {"locked", [this] { lock(); }, "frame-a.webp", "App Lock is active"},
      {"locked and closed", [this] { close_archive(); }, "frame-a.webp", "App Lock is active"},
      {"closed", [this] { unlock(); }, "frame-a.webp", "Archive is not open"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    EXPECT_EQ(handle_copy_frame_image(*state_, c.filename).error(), c.text);
    EXPECT_EQ(handle_save_frame_image_as(*state_, c.filename, answering(home_.path() / "x.png")).error(), c.text);
  }
  EXPECT_TRUE(asked_.empty()) << "no dialog before the frame is known";
}

}  // namespace
}  // namespace vantrel::shell
