/*
 * Turns the user's locale variables into tesseract language codes, starts libtesseract with the
 * installed ones and reads its result word by word. The languages flow from
 * process_locale_environment through ocr_languages to create_tesseract_engine, which starts the
 * engine with English first and again when more languages are wanted. Recognition then reuses the
 * one TessBaseAPI object, whose page data is cleared after each picture while the loaded languages
 * stay. Word boxes leave here in pixels of the bitmap that was passed in, measured from its top
 * left corner.
 */
#include "tesseract_engine.hpp"

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <cstdlib>
#include <map>

#include "vantrel/common/text.hpp"

namespace vantrel::ocr {
namespace {

// ISO 639-1 language of a locale name to tesseract's trained-data name.
const std::map<std::string_view, std::string_view>& tesseract_codes() {
  // The keys are lower case, so a language must be lowercased before the lookup. "nb", "nn" and
  // "no" share "nor"; ocr_languages drops the repeats.
  static const std::map<std::string_view, std::string_view> codes = {
      {"af", "afr"}, {"ar", "ara"}, {"az", "aze"}, {"be", "bel"}, {"bg", "bul"}, {"bn", "ben"}, {"bs", "bos"},
      {"ca", "cat"}, {"cs", "ces"}, {"cy", "cym"}, {"da", "dan"}, {"de", "deu"}, {"el", "ell"}, {"en", "eng"},
      {"eo", "epo"}, {"es", "spa"}, {"et", "est"}, {"eu", "eus"}, {"fa", "fas"}, {"fi", "fin"}, {"fr", "fra"},
      {"ga", "gle"}, {"gl", "glg"}, {"gu", "guj"}, {"he", "heb"}, {"hi", "hin"}, {"hr", "hrv"}, {"hu", "hun"},
      {"hy", "hye"}, {"id", "ind"}, {"is", "isl"}, {"it", "ita"}, {"ja", "jpn"}, {"ka", "kat"}, {"kk", "kaz"},
      {"km", "khm"}, {"kn", "kan"}, {"ko", "kor"}, {"lt", "lit"}, {"lv", "lav"}, {"mk", "mkd"}, {"ml", "mal"},
      {"mr", "mar"}, {"ms", "msa"}, {"mt", "mlt"}, {"nb", "nor"}, {"ne", "nep"}, {"nl", "nld"}, {"nn", "nor"},
      {"no", "nor"}, {"pa", "pan"}, {"pl", "pol"}, {"pt", "por"}, {"ro", "ron"}, {"ru", "rus"}, {"sk", "slk"},
      {"sl", "slv"}, {"sq", "sqi"}, {"sr", "srp"}, {"sv", "swe"}, {"sw", "swa"}, {"ta", "tam"}, {"te", "tel"},
      {"th", "tha"}, {"tl", "tgl"}, {"tr", "tur"}, {"uk", "ukr"}, {"ur", "urd"}, {"uz", "uzb"}, {"vi", "vie"},
  };
  return codes;
}

// "de_DE.UTF-8@euro" -> "deu"; Chinese by its script or region.
std::optional<std::string> code_for_locale(std::string_view locale) {
  // Without a separator `end` is npos and the whole name is the language. "zh_TW.UTF-8" splits
  // into "zh" and "_tw.utf-8", which contains "tw" and gives "chi_tra"; a plain "zh" gives
  // "chi_sim".
  const std::size_t end = locale.find_first_of("_.@-");
  const std::string language = ascii_lowercase(locale.substr(0, end));
  if (language == "zh") {
    const std::string rest = ascii_lowercase(end == std::string_view::npos ? "" : locale.substr(end));
    const bool traditional = rest.find("tw") != std::string::npos || rest.find("hk") != std::string::npos ||
                             rest.find("mo") != std::string::npos || rest.find("hant") != std::string::npos;
    return traditional ? "chi_tra" : "chi_sim";
  }
  const auto& codes = tesseract_codes();
  if (auto it = codes.find(language); it != codes.end()) return std::string(it->second);
  return std::nullopt;
}

// An unset variable and an empty one look the same to the caller. The view points into the process
// environment, so it holds only until that variable is changed.
std::string_view env(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string_view() : std::string_view(value);
}

class TesseractEngine final : public OcrEngine {
 public:
  // Can be called again on the same object: the new language set then replaces the old one.
  // Several languages are joined with "+", as in "deu+eng".
  Result<void, std::string> start(const std::string& languages) {
    if (api_.Init(nullptr, languages.c_str(), tesseract::OEM_DEFAULT) != 0) {
      return fail("tesseract could not load the languages \"" + languages + "\"");
    }
    // Set after Init on each start, so a restart with other languages keeps the same mode.
    // PSM_AUTO is the 3 that the external program gets as "--psm 3".
    api_.SetPageSegMode(tesseract::PSM_AUTO);
    return {};
  }

  // Needs a successful start first, because tesseract lists the data folder that Init settled on.
  std::vector<std::string> installed_languages() const {
    std::vector<std::string> languages;
    api_.GetAvailableLanguagesAsVector(&languages);
    return languages;
  }

  Result<std::uint32_t, std::string> max_image_dimension() override { return kTesseractMaxImageDimension; }

  Result<std::vector<EngineLine>, std::string> recognize(const RgbaView& bitmap) override {
    // The width limit keeps the row length of width * 4 bytes within an int. The size is computed
    // in 64 bits: 2600 x 2160 needs 22,464,000 bytes. A larger buffer is accepted.
    if (bitmap.width == 0 || bitmap.height == 0 || bitmap.width > INT32_MAX / 4 || bitmap.height > INT32_MAX ||
        bitmap.pixels.size() < std::uint64_t{bitmap.width} * bitmap.height * 4) {
      return fail("SoftwareBitmap create failed: the buffer does not hold a " + std::to_string(bitmap.width) + "x" +
                  std::to_string(bitmap.height) + " RGBA picture");
    }
    const auto width = static_cast<int>(bitmap.width);
    api_.SetImage(bitmap.pixels.data(), width, static_cast<int>(bitmap.height), 4, width * 4);
    // Clears the page on every return below. It is declared before the iterator, so it is
    // destroyed after it; the iterator refers to page results that Clear frees.
    struct ClearAfter {
      tesseract::TessBaseAPI& api;
      ~ClearAfter() { api.Clear(); }
    } clear_after{api_};
    if (api_.Recognize(nullptr) != 0) return fail(std::string("RecognizeAsync: tesseract could not recognise the picture"));

    std::unique_ptr<tesseract::ResultIterator> it(api_.GetIterator());
    if (!it) return fail(std::string("OcrResult::Lines: tesseract gave no result"));
    std::vector<EngineLine> lines;
    // A picture without words is a success with no lines, not an error.
    if (it->Empty(tesseract::RIL_WORD)) return lines;
    do {
      // The test for an empty list makes sure that lines.back() exists for the first word,
      // whatever the iterator says about its position.
      if (lines.empty() || it->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) lines.push_back({std::vector<EngineWord>()});
      EngineWord word;
      // GetUTF8Text hands over a new[] array, hence the unique_ptr. A word without text or without
      // a box is still added, with that part left unset.
      if (std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_WORD)); text) word.text = std::string(text.get());
      int left = 0, top = 0, right = 0, bottom = 0;
      if (it->BoundingBox(tesseract::RIL_WORD, &left, &top, &right, &bottom)) {
        // Tesseract gives edges, the engine interface wants sizes: left 10 and right 40 become x
        // 10 and width 30.
        word.box = EngineWordBox{static_cast<float>(left), static_cast<float>(top), static_cast<float>(right - left),
                                 static_cast<float>(bottom - top)};
      }
      lines.back().words->push_back(std::move(word));
    } while (it->Next(tesseract::RIL_WORD));
    return lines;
  }

 private:
  tesseract::TessBaseAPI api_;
};

}  // namespace

LocaleEnvironment process_locale_environment() {
  return {env("LANGUAGE"), env("LC_ALL"), env("LC_MESSAGES"), env("LANG")};
}

std::vector<std::string> ocr_languages(const LocaleEnvironment& environment) {
  std::vector<std::string> languages;
  auto add = [&](std::string code) {
    if (std::find(languages.begin(), languages.end(), code) == languages.end()) languages.push_back(std::move(code));
  };
  // The first variable that is not empty wins, in the order LC_ALL, LC_MESSAGES, LANG.
  std::string_view locale = environment.lc_all;
  if (locale.empty()) locale = environment.lc_messages;
  if (locale.empty()) locale = environment.lang;
  // As for messages, the preference list counts only under a real locale.
  const bool real_locale = !locale.empty() && locale != "C" && locale != "POSIX" && !locale.starts_with("C.");
  if (real_locale) {
    std::string_view list = environment.language;
    // With LANGUAGE "nb:nn:de" and LANG "nb_NO.UTF-8", "nb" adds "nor", "nn" repeats it and "de"
    // adds "deu". The locale itself repeats "nor", and the result is nor, deu, eng. Empty entries
    // have no code and are passed over.
    while (!list.empty()) {
      const std::size_t colon = list.find(':');
      if (auto code = code_for_locale(list.substr(0, colon))) add(std::move(*code));
      list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
    }
    if (auto code = code_for_locale(locale)) add(std::move(*code));
  }
  // If the user's languages already include English, "eng" keeps its earlier place.
  add("eng");
  return languages;
}

Result<std::unique_ptr<OcrEngine>, std::string> create_tesseract_engine(std::span<const std::string> languages) {
  auto engine = std::make_unique<TesseractEngine>();
  // English is started first because the installed languages can only be listed afterwards.
  // Without English data this fails, even if other languages are installed.
  if (auto ok = engine->start("eng"); !ok) return fail(ok.error());
  const std::vector<std::string> installed = engine->installed_languages();
  std::string chosen;
  for (const std::string& language : languages) {
    // Skipping keeps the order of preference: deu, fra, eng without French data gives "deu+eng".
    if (std::find(installed.begin(), installed.end(), language) == installed.end()) continue;
    if (!chosen.empty()) chosen += '+';
    chosen += language;
  }
  // The engine already runs with "eng", so a second start is needed only for another set.
  if (chosen != "eng" && !chosen.empty()) {
    if (auto ok = engine->start(chosen); !ok) return fail(ok.error());
  }
  return std::unique_ptr<OcrEngine>(std::move(engine));
}

}  // namespace vantrel::ocr
