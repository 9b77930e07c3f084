#pragma once
// Reading a command's arguments from its payload, one reader per argument type. A key is
// looked up in the payload's top-level object only (a payload that is not an object has no
// keys); keys a command does not read are ignored. A failed read is the whole answer:
// "invalid args `K` for command `C`: " and the cause, which names no value.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vantrel/commands/invocation.hpp"
#include "vantrel/records/timeline_filter.hpp"
#include "vantrel/common/json.hpp"
#include "vantrel/common/result.hpp"
#include "vantrel/speech/speech_models.hpp"

namespace vantrel::commands {

// Why one argument could not be read: the key is missing, or its value (null included) does
// not fit the type.
struct ArgumentFault {
  bool missing = false;
  std::string cause;  // when not missing
};
template <class T>
using ArgumentRead = Result<T, ArgumentFault>;

// The argument types. Each reads the value found under its key (nullptr when the key is
// absent) into `Value`; `name` is how the web UI's table of commands spells the type.
namespace args {

struct Text {
  static constexpr std::string_view name = "text";
  using Value = std::string;
  static ArgumentRead<Value> read(const json::Value* found);
};
struct OptionalText {
  static constexpr std::string_view name = "text?";
  using Value = std::optional<std::string>;
  static ArgumentRead<Value> read(const json::Value* found);
};
struct Int64 {
  static constexpr std::string_view name = "i64";
  using Value = std::int64_t;
  static ArgumentRead<Value> read(const json::Value* found);
};
struct OptionalInt64 {
  static constexpr std::string_view name = "i64?";
  using Value = std::optional<std::int64_t>;
  static ArgumentRead<Value> read(const json::Value* found);
};
struct UInt32 {
  static constexpr std::string_view name = "u32";
  using Value = std::uint32_t;
  static ArgumentRead<Value> read(const json::Value* found);
};
struct UInt64 {
  static constexpr std::string_view name = "u64";
  using Value = std::uint64_t;
  static ArgumentRead<Value> read(const json::Value* found);
};
struct OptionalUInt64 {
  static constexpr std::string_view name = "u64?";
  using Value = std::optional<std::uint64_t>;
  static ArgumentRead<Value> read(const json::Value* found);
};
// Any JSON number, integers converted.
struct Number {
  static constexpr std::string_view name = "number";
  using Value = double;
  static ArgumentRead<Value> read(const json::Value* found);
};
struct OptionalNumber {
  static constexpr std::string_view name = "number?";
  using Value = std::optional<double>;
  static ArgumentRead<Value> read(const json::Value* found);
};
struct Boolean {
  static constexpr std::string_view name = "bool";
  using Value = bool;
  static ArgumentRead<Value> read(const json::Value* found);
};
struct OptionalBoolean {
  static constexpr std::string_view name = "bool?";
  using Value = std::optional<bool>;
  static ArgumentRead<Value> read(const json::Value* found);
};
// Any JSON value, passed on unchanged; null is a value here.
struct AnyJson {
  static constexpr std::string_view name = "json";
  using Value = json::Value;
  static ArgumentRead<Value> read(const json::Value* found);
};
struct TextList {
  static constexpr std::string_view name = "text[]";
  using Value = std::vector<std::string>;
  static ArgumentRead<Value> read(const json::Value* found);
};
// A speech model's id, exactly as written.
struct ModelId {
  static constexpr std::string_view name = "model";
  using Value = speech::SpeechModelId;
  static ArgumentRead<Value> read(const json::Value* found);
};

// An optional argument replaced by `Default` when absent or null, before the body runs.
template <class Optional, auto Default>
struct WithDefault {
  static constexpr std::string_view name = Optional::name;
  using Value = typename Optional::Value::value_type;
  static ArgumentRead<Value> read(const json::Value* found) {
    auto value = Optional::read(found);
    if (!value) return fail(value.error());
    return value->value_or(Default);
  }
};

// A name given as a template argument.
template <std::size_t N>
struct TypeName {
  constexpr TypeName(const char (&text)[N]) { std::copy_n(text, N, chars); }
  [[nodiscard]] constexpr std::string_view view() const { return {chars, N - 1}; }
  char chars[N]{};
};

// A record read by its own reader, whose message is the cause.
template <class T, auto Reader, TypeName Name>
struct Record {
  static constexpr std::string_view name = Name.view();
  using Value = T;
  static ArgumentRead<Value> read(const json::Value* found) {
    if (found == nullptr) return fail(ArgumentFault{true, {}});
    auto record = Reader(*found);
    if (!record) return fail(ArgumentFault{false, record.error().message});
    return std::move(*record);
  }
};
// The same, absent when the key is missing or null.
template <class T, auto Reader, TypeName Name>
struct OptionalRecord {
  static constexpr std::string_view name = Name.view();
  using Value = std::optional<T>;
  static ArgumentRead<Value> read(const json::Value* found) {
    if (found == nullptr || found->is_null()) return Value{};
    auto record = Record<T, Reader, Name>::read(found);
    if (!record) return fail(record.error());
    return Value{std::move(*record)};
  }
};

// The timeline filter of the timeline, search and lookup commands; absent or null is no filter.
using TimelineFilter = OptionalRecord<archive::TimelineFilterSpec, &records::read_timeline_filter, "filter?">;

}  // namespace args

// The arguments of one invocation.
class ArgumentSource {
 public:
  ArgumentSource(std::string_view command, const Payload& payload);

  // The argument under `key`, or the text that answers the invocation.
  template <class Type>
  Result<typename Type::Value, std::string> read(std::string_view key) const {
    if (raw_) return fail(argument_error(key, raw_payload_cause(key)));
    auto value = Type::read(object_ == nullptr ? nullptr : object_->find(key));
    if (!value) {
      return fail(argument_error(key, value.error().missing ? missing_key_cause(key) : value.error().cause));
    }
    return std::move(*value);
  }

 private:
  [[nodiscard]] std::string argument_error(std::string_view key, std::string_view cause) const;
  [[nodiscard]] std::string missing_key_cause(std::string_view key) const;
  [[nodiscard]] std::string raw_payload_cause(std::string_view key) const;

  std::string_view command_;
  const json::Value* object_ = nullptr;  // the payload when it is an object
  bool raw_ = false;
};

}  // namespace vantrel::commands
