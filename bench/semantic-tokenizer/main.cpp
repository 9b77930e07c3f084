// Time to encode texts at the tokenizer's 1024-character bound, with the small test model:
// ordinary words, characters the model lacks (byte fallback), and a run that merges slowly.

#include <chrono>
#include <cstdio>
#include <string>

#include "vantrel/semantic/tokenizer.hpp"

namespace {

// Returns the mean over all repetitions, so a slow first call counts too; repetitions must be
// above zero because it is the divisor.
template <class F>
double microseconds_per_call(F&& call, int repetitions) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < repetitions; ++i) call();
  const std::chrono::duration<double, std::micro> elapsed = std::chrono::steady_clock::now() - start;
  return elapsed.count() / repetitions;
}

// Counts characters, not bytes, and adds whole units until 1024 is reached: a 44-character unit is
// added 24 times, giving 1056 characters. A count of zero would never end the loop.
std::string repeated(const std::string& unit, std::size_t characters_per_unit) {
  std::string text;
  for (std::size_t n = 0; n < 1024; n += characters_per_unit) text += unit;
  return text;
}

}  // namespace

int main() {
  using namespace vantrel::semantic;
  auto tokenizer = load_sentencepiece_tokenizer(VANTREL_TEST_TOKENIZER);
  if (!tokenizer) {
    std::fprintf(stderr, "%s\n", describe_semantic_error(tokenizer.error()).c_str());
    return 1;
  }
  const struct {
    const char* name;
    std::string text;
  } texts[] = {
      {"tokenizer_encode_words_1024", repeated("the quick brown fox jumps over the lazy dog ", 44)},
      {"tokenizer_encode_byte_fallback_1024", repeated("\u6f22", 1)},
      {"tokenizer_encode_single_letter_run_1024", repeated("e", 1)},
  };
  // Adds up result sizes that feed the exit status, so the timed calls have a used result and
  // cannot be optimised away.
  std::size_t sink = 0;
  for (const auto& t : texts) {
    const double us = microseconds_per_call([&] { sink += encode_sentencepiece(*tokenizer, t.text).size(); }, 200);
    std::printf("%s: %.1f us\n", t.name, us);
  }
  // The temporary tokenizer is destroyed inside each call, so this time in microseconds covers
  // freeing it as well as loading.
  const auto bytes_loaded = microseconds_per_call([&] { sink += load_sentencepiece_tokenizer(VANTREL_TEST_TOKENIZER)->vocabulary.size(); }, 200);
  std::printf("tokenizer_load_test_model: %.1f us\n", bytes_loaded);
  // Exits with 1 if every size was zero.
  return sink == 0;
}
