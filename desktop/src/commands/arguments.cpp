#include "vantrel/commands/arguments.hpp"

#include <fmt/format.h>

#include <limits>
#include <type_traits>

namespace vantrel::commands {
namespace args {
namespace {

ArgumentFault missing() { return ArgumentFault{true, {}}; }

ArgumentFault wrong_kind(std::string_view expected, const json::Value& found) {
  return ArgumentFault{false, fmt::format("expected {}, found {}", expected, json::kind_name(found.kind()))};
}

// Absent when the key is missing or null, else what `read` makes of the value.
template <class Required>
ArgumentRead<std::optional<typename Required::Value>> optional_of(const json::Value* found) {
  if (found == nullptr || found->is_null()) return std::optional<typename Required::Value>{};
  auto value = Required::read(found);
  if (!value) return fail(value.error());
  return std::optional<typename Required::Value>{std::move(*value)};
}

// A JSON integer (no fraction, no exponent) from min to max.
template <class T>
ArgumentRead<T> integer(const json::Value* found, std::string_view expected) {
  if (found == nullptr) return fail(missing());
  // Digits alone that do not fit 64 bits reach us as a float: out of range, not a fraction.
  const bool whole_but_too_large =
      found->kind() == json::Value::Kind::Float && !found->has_fraction() && !found->has_exponent();
  if (found->kind() != json::Value::Kind::Integer && !whole_but_too_large) return fail(wrong_kind(expected, *found));
  if constexpr (std::is_signed_v<T>) {
    if (const auto v = found->as_i64()) return static_cast<T>(*v);
  } else {
    if (const auto v = found->as_u64(); v && *v <= std::numeric_limits<T>::max()) return static_cast<T>(*v);
  }
  return fail(ArgumentFault{
      false, fmt::format("expected {} from {} to {}, found an integer out of that range", expected,
                         std::numeric_limits<T>::min(), std::numeric_limits<T>::max())});
}

}  // namespace

ArgumentRead<std::string> Text::read(const json::Value* found) {
  if (found == nullptr) return fail(missing());
  if (!found->is_string()) return fail(wrong_kind("a string", *found));
  return found->as_string();
}

ArgumentRead<std::optional<std::string>> OptionalText::read(const json::Value* found) {
  return optional_of<Text>(found);
}

ArgumentRead<std::int64_t> Int64::read(const json::Value* found) {
  return integer<std::int64_t>(found, "a signed 64-bit integer");
}

ArgumentRead<std::optional<std::int64_t>> OptionalInt64::read(const json::Value* found) {
  return optional_of<Int64>(found);
}

ArgumentRead<std::uint32_t> UInt32::read(const json::Value* found) {
  return integer<std::uint32_t>(found, "an unsigned 32-bit integer");
}

ArgumentRead<std::uint64_t> UInt64::read(const json::Value* found) {
  return integer<std::uint64_t>(found, "an unsigned 64-bit integer");
}

ArgumentRead<std::optional<std::uint64_t>> OptionalUInt64::read(const json::Value* found) {
  return optional_of<UInt64>(found);
}

ArgumentRead<double> Number::read(const json::Value* found) {
  if (found == nullptr) return fail(missing());
  if (!found->is_number()) return fail(wrong_kind("a number", *found));
  return found->as_double();
}

ArgumentRead<std::optional<double>> OptionalNumber::read(const json::Value* found) {
  return optional_of<Number>(found);
}

ArgumentRead<bool> Boolean::read(const json::Value* found) {
  if (found == nullptr) return fail(missing());
  if (found->kind() != json::Value::Kind::Bool) return fail(wrong_kind("a boolean", *found));
  return found->as_bool();
}

ArgumentRead<std::optional<bool>> OptionalBoolean::read(const json::Value* found) {
  return optional_of<Boolean>(found);
}

ArgumentRead<json::Value> AnyJson::read(const json::Value* found) {
  if (found == nullptr) return fail(missing());
  return *found;
}

ArgumentRead<std::vector<std::string>> TextList::read(const json::Value* found) {
  if (found == nullptr) return fail(missing());
  if (!found->is_array()) return fail(wrong_kind("an array of strings", *found));
  std::vector<std::string> texts;
  texts.reserve(found->items().size());
  for (const json::Value& item : found->items()) {
    if (!item.is_string()) {
      return fail(ArgumentFault{false, fmt::format("expected an array of strings, found an array holding {}",
                                                   json::kind_name(item.kind()))});
    }
    texts.push_back(item.as_string());
  }
  return texts;
}

ArgumentRead<speech::SpeechModelId> ModelId::read(const json::Value* found) {
  auto text = Text::read(found);
  if (!text) return fail(text.error());
  auto model = speech::parse_speech_model_id(*text);
  if (!model) {
    std::string ids;
    for (std::size_t i = 0; i < speech::kSpeechModelIds.size(); ++i) {
      ids += fmt::format("{}\"{}\"", i == 0 ? "" : i + 1 == speech::kSpeechModelIds.size() ? " or " : ", ",
                         speech::speech_model_id_text(speech::kSpeechModelIds[i]));
    }
    return fail(ArgumentFault{false, "expected a speech model id, one of " + ids});
  }
  return *model;
}

}  // namespace args

ArgumentSource::ArgumentSource(std::string_view command, const Payload& payload) : command_(command) {
  if (const auto* value = std::get_if<json::Value>(&payload)) {
    if (value->is_object()) object_ = value;
  } else {
    raw_ = true;
  }
}

std::string ArgumentSource::argument_error(std::string_view key, std::string_view cause) const {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command_, cause);
}

std::string ArgumentSource::missing_key_cause(std::string_view key) const {
  return fmt::format("command {} missing required key {}", command_, key);
}

std::string ArgumentSource::raw_payload_cause(std::string_view key) const {
  return fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", command_, key);
}

}  // namespace vantrel::commands
