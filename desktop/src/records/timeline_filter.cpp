#include "vantrel/records/timeline_filter.hpp"

#include <fmt/format.h>

namespace vantrel::records {
namespace {

using json::JsonError;
using json::Value;

// The member `key`, or nothing when it is absent or null.
const Value* given(const Value& object, std::string_view key) {
  const Value* member = object.find(key);
  return member == nullptr || member->is_null() ? nullptr : member;
}

template <class T, class ReadItem>
Result<std::vector<T>, JsonError> read_list(const Value& object, std::string_view key, ReadItem read_item) {
  const Value* member = object.find(key);
  if (member == nullptr) return std::vector<T>{};
  if (!member->is_array()) {
    return fail(JsonError{fmt::format("`{}`: expected an array, found {}", key, json::kind_name(member->kind()))});
  }
  std::vector<T> items;
  items.reserve(member->items().size());
  for (std::size_t i = 0; i < member->items().size(); ++i) {
    auto item = read_item(member->items()[i], fmt::format("{}[{}]", key, i));
    if (!item) return fail(item.error());
    items.push_back(std::move(*item));
  }
  return items;
}

}  // namespace

Result<archive::TimelineFilterSpec, JsonError> read_timeline_filter(const Value& value) {
  if (!value.is_object()) return fail(JsonError{"the filter must be an object"});
  archive::TimelineFilterSpec filter;

  for (const auto& [key, bound] : {std::pair{"startTime", &filter.startTime}, std::pair{"endTime", &filter.endTime}}) {
    if (const Value* member = given(value, key)) {
      auto seconds = json::read_double(*member, key);
      if (!seconds) return fail(seconds.error());
      *bound = *seconds;
    }
  }
  if (const Value* member = given(value, "bundleId")) {
    auto text = json::read_string(*member, "bundleId");
    if (!text) return fail(text.error());
    filter.bundleId = std::move(*text);
  }
  auto bundle_ids = read_list<std::string>(value, "bundleIds", [](const Value& item, const std::string& field) {
    return json::read_string(item, field);
  });
  if (!bundle_ids) return fail(bundle_ids.error());
  filter.bundleIds = std::move(*bundle_ids);
  if (const Value* member = given(value, "labelId")) {
    auto id = json::read_i64(*member, "labelId");
    if (!id) return fail(id.error());
    filter.labelId = *id;
  }
  auto label_ids = read_list<std::int64_t>(value, "labelIds", [](const Value& item, const std::string& field) {
    return json::read_i64(item, field);
  });
  if (!label_ids) return fail(label_ids.error());
  filter.labelIds = std::move(*label_ids);

  const Value* only_with_notes = value.find("onlyWithNotes");
  if (only_with_notes == nullptr) return fail(JsonError{"`onlyWithNotes`: missing"});
  auto flag = json::read_bool(*only_with_notes, "onlyWithNotes");
  if (!flag) return fail(flag.error());
  filter.onlyWithNotes = *flag;
  return filter;
}

}  // namespace vantrel::records
