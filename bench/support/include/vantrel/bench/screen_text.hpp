/*
 * Prepares the inputs of a search benchmark in three independent parts. read_pairs loads query and
 * passage pairs from a tab-separated file and uses content_words to reject a file in which a pair
 * overlaps in wording, so a hit cannot come from a shared content word. desktop_texts fills
 * sentence templates from the word pools through pick, drawing on one seeded generator, and tags
 * each text with an index into kFrameApps. word_regions lays a text out as word boxes and uses no
 * randomness. Pool sizes and the order of kFrameApps are part of the generated data, so editing
 * them changes what a seed produces.
 */
#pragma once
// Screen text for the search benchmarks: the meaning pairs (a query and the one passage it should
// find, sharing no content word), desktop-like texts of the kinds a screen shows (menus,
// terminals, chats, logs, mail lists, settings, headlines), the applications that show them, and
// the word regions the OCR worker would report for a text. Deterministic.

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "vantrel/ocr/text_region.hpp"

namespace vantrel::bench {

// A search by meaning and the one screen text it should find.
struct Pair {
  std::string query;
  std::string passage;
};

// Words too common to count as shared content.
inline const std::set<std::string> kFunctionWords = {"a",   "an",   "the", "of",   "to",  "in",  "on",   "at",  "for",
                                              "and", "or",   "is",  "are",  "be",  "by",  "with", "from", "your",
                                              "you", "it",   "this", "that", "new", "up",  "out",  "as",  "all"};

// Lower-cases the text and splits it at each character that is not alphanumeric, so "Don't open
// the file-list" gives don, t, open, file and list. Words are compared whole, without stemming:
// "file" and "files" count as different.
inline std::set<std::string> content_words(const std::string& text) {
  std::set<std::string> words;
  std::string word;
  // The added space ends the last word; without it a text that stops on a letter would lose that
  // word, as insertion happens only at a separator.
  for (const char c : text + " ") {
    // The cast matters because isalnum and tolower are undefined for negative char values other
    // than EOF, which bytes of non-ASCII text can be.
    if (std::isalnum(static_cast<unsigned char>(c))) {
      word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else if (!word.empty()) {
      if (!kFunctionWords.contains(word)) words.insert(word);
      word.clear();
    }
  }
  return words;
}

// The pairs, or nothing (with the reason on standard error) when the file is missing, malformed
// or a pair shares a content word.
inline std::optional<std::vector<Pair>> read_pairs(const std::filesystem::path& path) {
  // One bad line discards the whole file, so a benchmark does not run on part of its pairs. A
  // readable file with no pairs gives an empty vector, which is not the same as nullopt.
  std::ifstream in(path);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    return std::nullopt;
  }
  std::vector<Pair> pairs;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line.front() == '#') continue;
    // Only the first tab separates; later ones stay in the passage.
    const auto tab = line.find('\t');
    if (tab == std::string::npos) {
      std::fprintf(stderr, "no tab in: %s\n", line.c_str());
      return std::nullopt;
    }
    Pair pair{line.substr(0, tab), line.substr(tab + 1)};
    const auto query_words = content_words(pair.query);
    // The set is sorted, so the word reported is the alphabetically first one shared, not the
    // first in the passage.
    for (const auto& word : content_words(pair.passage)) {
      if (query_words.contains(word)) {
        std::fprintf(stderr, "\"%s\" shares \"%s\" with its passage\n", pair.query.c_str(), word.c_str());
        return std::nullopt;
      }
    }
    pairs.push_back(std::move(pair));
  }
  return pairs;
}

// N is deduced from the array, so a pool can grow without a count to maintain. Each call uses one
// draw, and a new pool length changes the choices made from then on.
template <std::size_t N>
const char* pick(std::mt19937& rng, const char* const (&pool)[N]) {
  return pool[rng() % N];
}

inline const char* const kPeople[] = {"Alex", "Sam", "Priya", "Jordan", "Mei", "Lukas", "Fatima", "Noah", "Elena", "Tom"};
inline const char* const kWindowNames[] = {"Code", "Terminal", "Firefox", "Files", "Writer", "Calc", "Mail", "Chat", "Music", "Notes"};
inline const char* const kFiles[] = {"main.cpp", "README.md", "notes.txt", "draft-v3.odt", "data.csv", "index.html",
                              "styles.css", "build.log", "photo-0412.jpg", "config.yaml", "slides.odp", "todo.md"};
inline const char* const kTopics[] = {"release", "roadmap", "design", "parser", "renderer", "sync", "login page", "dashboard",
                               "migration", "pricing", "onboarding", "search", "export", "timeline", "settings"};
inline const char* const kVerbs[] = {"Fix", "Add", "Remove", "Refactor", "Update", "Rename", "Document", "Test", "Speed up",
                              "Simplify"};
inline const char* const kThings[] = {"cache", "button", "query", "thread pool", "header", "icon", "tooltip", "font size",
                               "scroll bar", "shortcut", "dialog", "menu", "table", "chart", "tab order"};
inline const char* const kChat[] = {"sounds good", "on my way", "can you review this", "lunch at noon?", "pushed the fix",
                             "running late, sorry", "see the doc I shared", "great work everyone", "call in 5?",
                             "thanks!", "ship it", "happy friday"};
inline const char* const kLogs[] = {"connection accepted", "cache miss", "request served in 12 ms", "worker started",
                             "config reloaded", "retrying in 2 s", "session closed", "index rebuilt",
                             "certificate valid", "queue drained"};
inline const char* const kSites[] = {"Wikipedia", "Hacker News", "The Daily Times", "Recipes Online", "Weather Now",
                              "Travel Guide", "Tech Review", "Sports Live", "Docs", "Forum"};
inline const char* const kHeadlines[] = {"ten tips for better sleep", "local team wins the cup", "new phone unveiled",
                                  "markets close higher", "storm expected this weekend", "how to bake sourdough",
                                  "best hiking trails", "city plans new park", "review of the latest laptop",
                                  "guide to saving money", "museum opens new wing", "election debate tonight"};

// The applications the frames were captured in: a bundle id and the name the window gave.
struct App {
  const char* bundle_id;
  const char* name;
};
// The first eight entries must stay in the order of the switch cases in desktop_texts, which
// stores its case number as the index here: case 1 writes a git command and entry 1 is the
// terminal. The last two entries are not reached from there.
inline const App kFrameApps[] = {{"exe:editor", "Text Editor"},   {"exe:terminal", "Terminal"},   {"exe:chat", "Chat"},
                          {"exe:monitor", "System Monitor"}, {"exe:browser", "Web Browser"}, {"exe:mail", "Mail Client"},
                          {"exe:settings", "Control Center"}, {"exe:notes", "Note Taker"},   {"exe:music", "Music Player"},
                          {"exe:viewer", "Image Viewer"}};

struct FrameText {
  std::string text;
  std::size_t app;  // into kFrameApps
};

// `count` desktop-like screen texts, deterministic for a seed, each different, each in the
// application that shows such text.
inline std::vector<FrameText> desktop_texts(std::size_t count, std::uint32_t seed = 20250611) {
  // Plain modulo on mt19937 is used instead of the standard distributions, whose results may
  // differ between library implementations; the engine's own sequence is fixed by the standard.
  std::mt19937 rng(seed);
  std::set<std::string> seen;
  std::vector<FrameText> out;
  // Runs until enough distinct texts exist and has no other exit, so count must not exceed what
  // the templates can form.
  while (out.size() < count) {
    std::string text;
    const std::size_t kind = rng() % 8;
    switch (kind) {
      case 0:
        // The first piece is made a std::string because two const char pointers cannot be added;
        // the rest then appends to it.
        text = std::string(pick(rng, kWindowNames)) + " - " + pick(rng, kFiles) +
               "  File Edit View Insert Format Tools Help  Line " + std::to_string(rng() % 900 + 1);
        break;
      case 1:
        text = std::string("$ git commit -m \"") + pick(rng, kVerbs) + " " + pick(rng, kThings) + " in " +
               pick(rng, kTopics) + "\"  " + std::to_string(rng() % 20 + 1) + " files changed, " +
               std::to_string(rng() % 400) + " insertions";
        break;
      case 2:
        // The hour is 1 to 12 and the minute 10 to 59, so the minute has two digits without
        // padding.
        text = std::string(pick(rng, kPeople)) + ": " + pick(rng, kChat) + "  " + pick(rng, kPeople) + ": " +
               pick(rng, kChat) + "  " + std::to_string(rng() % 12 + 1) + ":" +
               std::to_string(rng() % 50 + 10);
        break;
      case 3:
        text = "[" + std::to_string(rng() % 24) + ":" + std::to_string(rng() % 50 + 10) + ":" +
               std::to_string(rng() % 50 + 10) + "] INFO " + pick(rng, kTopics) + ": " + pick(rng, kLogs) +
               "; " + pick(rng, kLogs);
        break;
      case 4:
        text = std::string(pick(rng, kSites)) + " | " + pick(rng, kHeadlines) + " - " + pick(rng, kHeadlines);
        break;
      case 5:
        text = std::string("Inbox (") + std::to_string(rng() % 300) + ")  " + pick(rng, kPeople) + "  Re: " +
               pick(rng, kTopics) + " " + pick(rng, kThings) + "  " + pick(rng, kPeople) + "  " + pick(rng, kChat);
        break;
      case 6:
        text = std::string("Settings > ") + pick(rng, kTopics) + " > " + pick(rng, kThings) + ": " +
               (rng() % 2 ? "on" : "off") + "  Restore defaults  Apply";
        break;
      default:
        text = std::string(pick(rng, kVerbs)) + " the " + pick(rng, kThings) + " of the " + pick(rng, kTopics) +
               " before the " + pick(rng, kTopics) + " review with " + pick(rng, kPeople);
        break;
    }
    // insert copies the text, which leaves it intact to be moved into the result. A repeated text
    // is dropped and the loop draws again, with a new kind as well.
    if (seen.insert(text).second) out.push_back({std::move(text), kind});
  }
  return out;
}

// The text as the OCR worker reports it: one region per word, in lines of at most 60
// characters under each other.
inline std::vector<ocr::TextRegion> word_regions(const std::string& text, double top = 0.6) {
  // Positions are fractions: a full line of 60 characters is 0.48 wide and, starting at 0.1, ends
  // at 0.58.
  constexpr double kCharWidth = 0.008;
  constexpr std::size_t kLineCharacters = 60;
  std::vector<ocr::TextRegion> regions;
  std::size_t column = 0;
  double y = top;
  for (std::size_t at = 0; at < text.size();) {
    // For the last word find gives npos, and min turns that into the end of the text; at then
    // becomes size + 1, which ends the loop.
    const std::size_t end = std::min(text.find(' ', at), text.size());
    const std::size_t length = end - at;
    // With column at 55 a word of 5 still fits, while one of 6 moves to the next line. The column
    // > 0 test keeps a word longer than 60 on the line it starts instead of leaving an empty line
    // before it.
    if (column > 0 && column + length > kLineCharacters) {
      column = 0;
      // y shrinks for each further line, so larger values are higher on the screen.
      y -= 0.03;
    }
    regions.push_back({text.substr(at, length), 0.1 + kCharWidth * static_cast<double>(column), y,
                       kCharWidth * static_cast<double>(length), 0.02});
    // The extra one is the space, so "ab cd" puts its second word at column 3, or 0.124.
    column += length + 1;
    at = end + 1;
  }
  return regions;
}

}  // namespace vantrel::bench
