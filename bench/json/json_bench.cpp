// Strict JSON reading and writing on a document of about 1 MB shaped like the archive's OCR
// region lists. Prints "name: value unit" lines.
#include <cstdio>
#include <string>
#include <vector>

#include "vantrel/bench/timing.hpp"
#include "vantrel/common/json.hpp"

namespace {

std::string make_document(std::size_t target_bytes) {
  vantrel::json::Writer w;
  w.begin_array();
  for (std::size_t i = 0; w.text().size() < target_bytes; ++i) {
    w.begin_object()
        .key("text").value("word" + std::to_string(i % 977))
        .key("x").value(static_cast<double>(i % 100) / 137.0)
        .key("y").value(static_cast<double>(i % 53) / 71.0)
        .key("width").value(0.0123)
        .key("height").value(0.015625)
        .end_object();
  }
  w.end_array();
  return w.take();
}

using vantrel::bench::median_ms;

}  // namespace

int main() {
  const std::string doc = make_document(1 << 20);
  std::size_t items = 0;
  const double read_ms = median_ms(15, [&] {
    auto v = vantrel::json::parse_strict(doc);
    if (!v) std::abort();
    items = v->items().size();
  });
  const auto parsed = vantrel::json::parse_strict(doc);
  const double write_ms = median_ms(15, [&] {
    vantrel::json::Writer w;
    w.value(*parsed);
    if (w.text().size() != doc.size()) std::abort();
  });
  std::printf("json_document_bytes: %zu bytes\n", doc.size());
  std::printf("json_document_regions: %zu count\n", items);
  std::printf("json_strict_read_1mb_ms: %.2f ms\n", read_ms);
  std::printf("json_strict_read_mb_per_s: %.1f MB/s\n", doc.size() / 1e6 / (read_ms / 1e3));
  std::printf("json_write_1mb_ms: %.2f ms\n", write_ms);
  return 0;
}
