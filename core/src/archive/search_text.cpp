/*
 * Finds the parts of an image's text regions to highlight for a search query. Query and region
 * text are brought to one lower-case, single-blank form, and unusable regions are dropped before
 * matching. Three passes then share one capped box list: matches inside one region, a phrase
 * running over neighbouring regions, and, only if no box was found so far, one word cut into
 * pieces. Reaching the cap ends the search in whichever pass it happens.
 */
#include "vantrel/archive/search_text.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "vantrel/common/text.hpp"

namespace vantrel::archive {
namespace {

struct Candidate {
  const TextRegion* region;
  std::size_t index;  // position in the stored list
  std::string t;      // normalised lower-cased text
};

bool contains(std::string_view haystack, std::string_view needle) { return haystack.find(needle) != std::string_view::npos; }

// The views point into q, so the string behind it must outlive them. Runs of blanks give no empty
// words.
std::vector<std::string_view> words_of(std::string_view q) {
  std::vector<std::string_view> words;
  std::size_t start = 0;
  while (start <= q.size()) {
    const std::size_t blank = q.find(' ', start);
    const std::size_t end = blank == std::string_view::npos ? q.size() : blank;
    if (end > start) words.push_back(q.substr(start, end - start));
    if (blank == std::string_view::npos) break;
    start = blank + 1;
  }
  return words;
}

struct Geometry {
  double lh, cp, cu, gap;
};

// The larger height sets the scale for the distance tests, with 0.006 as the least value, also
// when both heights are NaN. cp and cu are the vertical centres of prev and next; gap is the blank
// width between the two and turns negative when they overlap.
Geometry geometry(const TextRegion& prev, const TextRegion& next) {
  double lh = std::fmax(prev.height, next.height);  // a NaN operand is ignored
  if (!(lh >= 0.006)) lh = 0.006;
  return {lh, prev.y + prev.height * 0.5, next.y + next.height * 0.5, next.x - (prev.x + prev.width)};
}

class Boxes {
 public:
  // False once the cap is reached: the caller returns at once.
  bool push(const TextRegion& box) {
    out_.push_back(box);
    return out_.size() < kMaxHighlightBoxes;
  }
  [[nodiscard]] bool empty() const { return out_.empty(); }
  std::vector<TextRegion> take() { return std::move(out_); }

 private:
  std::vector<TextRegion> out_;
};

}  // namespace

// Blanks are held back until the next visible character, which drops them at both ends: "  a   b "
// becomes "a b".
std::string collapse_whitespace(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool pending_blank = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    char32_t c = static_cast<unsigned char>(text[pos]);
    const bool decoded = c < 0x80 ? (++pos, true) : decode_utf8(text, pos, c);
    if (decoded && is_unicode_white_space(c)) {
      pending_blank = true;
      continue;
    }
    if (pos == start) pos = start + 1;  // an invalid byte is kept as text
    if (pending_blank && !out.empty()) out += ' ';
    pending_blank = false;
    out.append(text.substr(start, pos - start));
  }
  return out;
}

std::string normalize_search_text(std::string_view text) { return unicode_lowercase(collapse_whitespace(text)); }


// A NaN position or size fails the comparisons below and is refused as well.
bool is_usable_text_region(const TextRegion& r) {
  if (ocr::validate_region_text(r) != ocr::RegionCheck::Accepted) return false;
  // Beyond what any stored region meets: a word to show and a box with an area inside the image.
  return !trim_white_space(r.text).empty() && r.x <= 1.0 && r.y <= 1.0 && r.width > 0.0 && r.height > 0.0;
}

std::vector<TextRegion> compute_highlight_regions(const std::vector<TextRegion>& regions, std::string_view query) {
  const std::string q = normalize_search_text(query);
  // An empty query must stop here: the search loop in phase 1 moves on by the query's length and
  // would never advance.
  if (q.empty()) return {};
  const std::size_t qchars = character_count(q);
  const std::vector<std::string_view> terms = words_of(q);

  std::vector<Candidate> candidates;
  for (std::size_t i = 0; i < regions.size(); ++i) {
    if (is_usable_text_region(regions[i])) candidates.push_back({&regions[i], i, normalize_search_text(regions[i].text)});
  }
  Boxes boxes;
  std::unordered_set<std::size_t> covered;

  // Phase 1: regions whose own text holds the query.
  for (const Candidate& c : candidates) {
    if (!contains(c.t, q)) continue;
    covered.insert(c.index);
    const TextRegion& r = *c.region;
    const double tchars = static_cast<double>(std::max<std::size_t>(character_count(c.t), 1));
    // A single word at most four characters longer than the query is boxed whole: "cat" takes all
    // of "cats", while "category" (8 > 7) gets a partial box.
    if (tchars <= static_cast<double>(qchars + 4) && c.t.find(' ') == std::string::npos) {
      if (!boxes.push(r)) return boxes.take();
      continue;
    }
    std::size_t from = 0;
    for (std::size_t start = c.t.find(q, from); start != std::string::npos; start = c.t.find(q, from)) {
      const std::size_t end = start + q.size();
      from = end;
      // Positions are estimated by share of characters, as if each had the same width. For "cat"
      // in "the cat sat", 4 and 7 of 11 characters in a region with x 0.1 and width 0.55 give a
      // box that starts at 0.3 and is 0.15 wide.
      const double before = static_cast<double>(character_count(std::string_view(c.t).substr(0, start)));
      const double upto = static_cast<double>(character_count(std::string_view(c.t).substr(0, end)));
      const double s = std::min(before / tchars, 1.0);
      const double e = std::clamp(upto / tchars, s, 1.0);
      const double bx = std::clamp(s * r.width + r.x, 0.0, 1.0);
      // Narrow matches are widened to 0.006, then cut at the right image edge; a box with no room
      // left is dropped.
      double bw = std::max((e - s) * r.width, 0.006);
      bw = std::min(bw, std::max(1.0 - bx, 0.0));
      if (bw > 0.0) {
        if (!boxes.push(TextRegion{c.t.substr(start, q.size()), bx, r.y, bw, r.height})) return boxes.take();
      }
    }
  }

  // Phase 2: the query's words spread over neighbouring regions.
  if (terms.size() >= 2 && !candidates.empty()) {
    // A chain takes in at most as many regions as the query has words, and never more than 12.
    const std::size_t window = std::min<std::size_t>(terms.size(), 12);
    std::unordered_set<std::size_t> chained;
    for (std::size_t j = 0; j < candidates.size(); ++j) {
      if (!contains(candidates[j].t, terms.front())) continue;
      std::string chain = candidates[j].t;
      const TextRegion* prev = candidates[j].region;
      for (std::size_t k = j + 1; k < std::min(candidates.size(), j + window); ++k) {
        const TextRegion& u = *candidates[k].region;
        const Geometry g = geometry(*prev, u);
        const double dy = g.cp - g.cu;
        // A next line has the smaller y centre, so y grows upwards here. With a line height of
        // 0.02, the same line allows 0.016 between centres and the next line up to 0.048 below,
        // starting at most 0.12 to the right of the previous region's left edge.
        const bool same_line = std::fabs(dy) <= 0.8 * g.lh && g.gap >= -0.02 && g.gap <= 0.08;
        const bool next_line = g.cp > g.cu && dy <= 2.4 * g.lh && u.x <= prev->x + 0.12;
        if (!same_line && !next_line) break;
        chain += ' ';
        chain += candidates[k].t;
        if (contains(chain, q)) {
          // Regions are joined with a blank, so a phrase completed by this region has its last
          // word in it. If that word is absent, the phrase was already whole inside the first
          // region and the neighbour is no part of it.
          if (contains(candidates[k].t, terms.back())) {
            for (std::size_t m = j; m <= k; ++m) {
              const std::size_t index = candidates[m].index;
              if (covered.contains(index) || chained.contains(index)) continue;
              chained.insert(index);
              if (!boxes.push(*candidates[m].region)) return boxes.take();
            }
          }
          break;
        }
        prev = &u;
      }
    }
  }

  // Phase 3: one word split across neighbouring regions of one line.
  if (terms.size() == 1 && boxes.empty() && !candidates.empty()) {
    std::unordered_set<std::size_t> split;
    for (std::size_t d = 0; d < candidates.size(); ++d) {
      const std::string& t = candidates[d].t;
      if (t.empty() || t.size() >= q.size()) continue;
      // A piece can open the word, lie inside it, or end with its first letters. For "invoice",
      // "x-in" qualifies by its ending "in", and joined with "voice" it holds the word.
      bool starts = q.starts_with(t) || (character_count(t) >= 2 && contains(q, t));
      if (!starts && t.size() > 1) {
        const std::size_t max_m = std::min<std::size_t>(qchars - 1, 16);
        for (std::size_t m = 1; m <= max_m && !starts; ++m) starts = t.ends_with(first_characters(q, m));
      }
      if (!starts) continue;
      std::string joined = t;
      std::string spaced = t;
      const TextRegion* prev = candidates[d].region;
      for (std::size_t k = d + 1; k < std::min(candidates.size(), d + 6); ++k) {
        const TextRegion& u = *candidates[k].region;
        const Geometry g = geometry(*prev, u);
        if (std::fabs(g.cp - g.cu) > 0.8 * g.lh || g.gap < -0.02 || g.gap > 0.04) break;
        joined += candidates[k].t;
        spaced += ' ';
        spaced += candidates[k].t;
        if (contains(joined, q) || contains(spaced, q)) {
          for (std::size_t m = d; m <= k; ++m) {
            const std::size_t index = candidates[m].index;
            if (covered.contains(index) || split.contains(index)) continue;
            split.insert(index);
            if (!boxes.push(*candidates[m].region)) return boxes.take();
          }
          break;
        }
        prev = &u;
      }
    }
  }
  return boxes.take();
}

}  // namespace vantrel::archive
