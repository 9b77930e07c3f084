#pragma once
// Strict JSON. The reader refuses duplicate keys, nesting past a depth limit, invalid UTF-8
// and anything but white space after the value, and keeps integers and floating-point
// numbers apart (with their written form), so records can check kinds and ranges exactly.
// The writer emits keys in the order it is given them and numbers in fixed forms.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vantrel/common/result.hpp"

namespace vantrel::json {

using JsonError = MessageError;

class Value {
 public:
  enum class Kind { Null, Bool, Integer, Float, String, Array, Object };
  using Array = std::vector<Value>;
  using Member = std::pair<std::string, Value>;
  using Object = std::vector<Member>;

  Value() = default;
  static Value null() { return Value(); }
  static Value boolean(bool b);
  static Value integer(std::int64_t v);
  static Value unsigned_integer(std::uint64_t v);
  // `lexeme` is the number as written ("1.0", "2e5", or an integer too large for 64 bits).
  static Value floating(double v, std::string lexeme);
  static Value string(std::string s);
  static Value array(Array items);
  static Value object(Object members);

  [[nodiscard]] Kind kind() const { return kind_; }
  [[nodiscard]] bool is_null() const { return kind_ == Kind::Null; }
  [[nodiscard]] bool is_object() const { return kind_ == Kind::Object; }
  [[nodiscard]] bool is_array() const { return kind_ == Kind::Array; }
  [[nodiscard]] bool is_string() const { return kind_ == Kind::String; }
  [[nodiscard]] bool is_number() const { return kind_ == Kind::Integer || kind_ == Kind::Float; }

  // Accessors; each must only be called on a value of its kind.
  [[nodiscard]] bool as_bool() const { return bool_; }
  [[nodiscard]] const std::string& as_string() const { return text_; }
  [[nodiscard]] const Array& items() const { return *array_; }
  [[nodiscard]] const Object& members() const { return *object_; }
  // Any number as a double.
  [[nodiscard]] double as_double() const;
  // An integer that fits the type, else nothing (also nothing for floats).
  [[nodiscard]] std::optional<std::int64_t> as_i64() const;
  [[nodiscard]] std::optional<std::uint64_t> as_u64() const;
  // For floats: the number as written.
  [[nodiscard]] const std::string& lexeme() const { return text_; }
  [[nodiscard]] bool has_fraction() const;
  [[nodiscard]] bool has_exponent() const;

  // The member named `key` of an object, or nullptr.
  [[nodiscard]] const Value* find(std::string_view key) const;

 private:
  Kind kind_ = Kind::Null;
  bool bool_ = false;
  bool negative_ = false;
  std::uint64_t magnitude_ = 0;  // integers: absolute value
  double double_ = 0.0;          // floats
  std::string text_;             // strings, float lexemes
  std::shared_ptr<Array> array_;
  std::shared_ptr<Object> object_;
};

struct ReadOptions {
  std::size_t max_depth = 128;
  // Keeps every member of an object, repeated keys included, in document order, for records
  // whose rules tell repeated keys apart (a repeated map entry replaces the earlier one, a
  // repeated field is an error): `record_fields` refuses a repeated field, `find` sees the first.
  bool keep_repeated_keys = false;
};

// Parses one JSON value followed only by white space. Syntax errors (invalid UTF-8 among
// them) read "line L column C: cause", counted from 1; the reader's own refusals name only
// their cause ("duplicate key \"k\"", "nesting deeper than 128").
Result<Value, JsonError> parse_strict(std::string_view text, ReadOptions options = {});

// How errors name a kind of value: "null", "a boolean", "an integer", "a fractional number"
// (any number written with a fraction or an exponent), "a string", "an array", "an object".
std::string_view kind_name(Value::Kind kind);

// Typed reads of one field of a record; errors name the field ("`name`: expected a string").
Result<const Value*, JsonError> required_member(const Value& object, std::string_view key);
Result<std::string, JsonError> read_string(const Value& v, std::string_view field);
Result<bool, JsonError> read_bool(const Value& v, std::string_view field);
// A JSON integer (no fraction, no exponent) within [min, max].
Result<std::int64_t, JsonError> read_i64(const Value& v, std::string_view field,
                                         std::int64_t min = INT64_MIN, std::int64_t max = INT64_MAX);
Result<std::uint64_t, JsonError> read_u64(const Value& v, std::string_view field,
                                          std::uint64_t max = UINT64_MAX);
// Any JSON number as a double.
Result<double, JsonError> read_double(const Value& v, std::string_view field);

// A record that may arrive as an object (keys in any order, unknown keys ignored) or as an
// array of values in field order. Returns one slot per field name (nullptr where absent).
// Arrays must hold at least `required_in_array` values and at most names.size(). An object
// that names a field twice (possible only when read with `keep_repeated_keys`) is refused.
Result<std::vector<const Value*>, JsonError> record_fields(const Value& record,
                                                           std::span<const std::string_view> names,
                                                           std::size_t required_in_array);
// `record_fields` for a record whose every field is required: a missing one is "`name`: missing".
Result<std::vector<const Value*>, JsonError> required_record_fields(const Value& record,
                                                                    std::span<const std::string_view> names);

// Appends `text` as a JSON string: quotation mark, backslash, \b \f \n \r \t, other control
// characters as \u00xx (lower-case hex), everything else as raw bytes.
void append_string(std::string& out, std::string_view text);
// Appends the shortest decimal form that reads back to `value`, always with a fraction or an
// exponent ("0.0", "0.25", "1700000000.0", "1e-7", "1e20"): plain digits from 1e-5 up to 1e16,
// an exponent outside; null for a non-finite value.
void append_double(std::string& out, double value);

// Builds JSON text with keys in the order given; commas are placed automatically.
// indent < 0 writes compact text; otherwise nested lines are indented by that many spaces.
class Writer {
 public:
  explicit Writer(int indent = -1) : indent_(indent) {}

  Writer& begin_object();
  Writer& end_object();
  Writer& begin_array();
  Writer& end_array();
  Writer& key(std::string_view name);
  Writer& value(std::string_view text);
  Writer& value(const char* text) { return value(std::string_view(text)); }
  Writer& value(const std::string& text) { return value(std::string_view(text)); }
  Writer& value(bool b);
  Writer& value(std::int64_t v);
  Writer& value(std::uint64_t v);
  Writer& value(int v) { return value(static_cast<std::int64_t>(v)); }
  Writer& value(unsigned v) { return value(static_cast<std::uint64_t>(v)); }
  Writer& value(double v);
  Writer& null();
  // The value, or null when there is none.
  template <class T>
  Writer& value(const std::optional<T>& v) {
    return v ? value(*v) : null();
  }
  // Inserts already-formed JSON text as one value.
  Writer& raw(std::string_view json_text);
  // Writes a parsed value back out (object members in their stored order).
  Writer& value(const Value& v);

  [[nodiscard]] const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void before_value();
  void newline();
  struct Level {
    bool object;
    bool empty;
  };
  int indent_;
  std::string out_;
  std::vector<Level> stack_;
  bool after_key_ = false;
};

}  // namespace vantrel::json
