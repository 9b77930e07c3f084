/*
 * Holds JSON as a tree of `Value` nodes, with a strict reader, checked field reads and a streaming
 * writer around it. Text enters through `parse_strict`, where the parser's events drive
 * `StrictBuilder`, which keeps one frame for each open container and hands finished values to
 * their parent. The `read_*` and `record_fields` functions then turn nodes into typed results or
 * an error message. `Writer` goes the other way and appends straight to one string; its nesting
 * stack and `after_key_` flag place commas and line breaks, so calls must come in document order.
 */
#include "vantrel/common/json.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace vantrel::json {

// ---- Value ---------------------------------------------------------------------------

Value Value::boolean(bool b) {
  Value v;
  v.kind_ = Kind::Bool;
  v.bool_ = b;
  return v;
}

Value Value::integer(std::int64_t i) {
  Value v;
  v.kind_ = Kind::Integer;
  v.negative_ = i < 0;
  // Plain -i would overflow for INT64_MIN, so one is added first and given back in unsigned
  // arithmetic: -(INT64_MIN + 1) + 1 is 9223372036854775808, and -5 gives 4 + 1 = 5.
  v.magnitude_ = i < 0 ? static_cast<std::uint64_t>(-(i + 1)) + 1 : static_cast<std::uint64_t>(i);
  return v;
}

Value Value::unsigned_integer(std::uint64_t u) {
  Value v;
  v.kind_ = Kind::Integer;
  v.magnitude_ = u;
  return v;
}

// The lexeme stays beside the parsed double because `has_fraction` and `has_exponent` answer from
// the source spelling, and 1.0 and 1e0 are the same double.
Value Value::floating(double d, std::string lexeme) {
  Value v;
  v.kind_ = Kind::Float;
  v.double_ = d;
  v.text_ = std::move(lexeme);
  return v;
}

Value Value::string(std::string s) {
  Value v;
  v.kind_ = Kind::String;
  v.text_ = std::move(s);
  return v;
}

Value Value::array(Array items) {
  Value v;
  v.kind_ = Kind::Array;
  v.array_ = std::make_shared<Array>(std::move(items));
  return v;
}

Value Value::object(Object members) {
  Value v;
  v.kind_ = Kind::Object;
  v.object_ = std::make_shared<Object>(std::move(members));
  return v;
}

double Value::as_double() const {
  if (kind_ == Kind::Float) return double_;
  const double m = static_cast<double>(magnitude_);
  return negative_ ? -m : m;
}

std::optional<std::int64_t> Value::as_i64() const {
  if (kind_ != Kind::Integer) return std::nullopt;
  if (negative_) {
    // The negative side reaches one further than the positive: a magnitude of 2^63 is still
    // INT64_MIN.
    if (magnitude_ > static_cast<std::uint64_t>(INT64_MAX) + 1) return std::nullopt;
    // Unsigned subtraction wraps, so a magnitude of 5 becomes 2^64 - 5, which converts to -5 with
    // no signed overflow.
    return static_cast<std::int64_t>(0 - magnitude_);
  }
  if (magnitude_ > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
  return static_cast<std::int64_t>(magnitude_);
}

std::optional<std::uint64_t> Value::as_u64() const {
  if (kind_ != Kind::Integer || negative_) return std::nullopt;
  return magnitude_;
}

bool Value::has_fraction() const { return kind_ == Kind::Float && text_.find('.') != std::string::npos; }

bool Value::has_exponent() const {
  return kind_ == Kind::Float && text_.find_first_of("eE") != std::string::npos;
}

// A linear scan in stored order, so where a document was read with repeated keys kept, the first
// one wins. The pointer leads into this value's own storage.
const Value* Value::find(std::string_view key) const {
  if (kind_ != Kind::Object) return nullptr;
  for (const auto& [name, value] : *object_) {
    if (name == key) return &value;
  }
  return nullptr;
}

// ---- Reader --------------------------------------------------------------------------

namespace {

using nlohmann::json;

// Builds our Value tree from nlohmann's SAX events, refusing what the DOM would accept
// silently (duplicate keys) and what our records never allow (deep nesting).
class StrictBuilder {
 public:
  StrictBuilder(std::string_view text, ReadOptions options) : text_(text), options_(options) {}

  bool null() { return put(Value::null()); }
  bool boolean(bool b) { return put(Value::boolean(b)); }
  bool number_integer(json::number_integer_t v) { return put(Value::integer(v)); }
  bool number_unsigned(json::number_unsigned_t v) { return put(Value::unsigned_integer(v)); }
  bool number_float(json::number_float_t v, const json::string_t& lexeme) { return put(Value::floating(v, lexeme)); }
  bool string(json::string_t& s) { return put(Value::string(std::move(s))); }
  bool binary(json::binary_t&) { return refuse("binary values are not JSON"); }

  bool start_object(std::size_t) { return open(true); }
  bool key(json::string_t& k) {
    Frame& top = stack_.back();
    if (!options_.keep_repeated_keys) {
      for (const auto& member : top.object) {
        if (member.first == k) return refuse(fmt::format("duplicate key \"{}\"", k));
      }
    }
    top.pending_key = std::move(k);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(false); }
  bool end_array() { return close(); }

  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) {
    if (error_.empty()) {
      // nlohmann's message ends with the real cause after the last ": ".
      std::string cause = ex.what();
      if (auto p = cause.rfind(": "); p != std::string::npos) cause = cause.substr(p + 2);
      error_ = located(position == 0 ? 0 : position - 1, cause);
    }
    return false;
  }

  // Moves the root out, so call it once only. An error takes precedence over a finished root: in
  // `1 2` the root is done before the parser rejects the second value.
  Result<Value, JsonError> result() {
    if (!error_.empty()) return fail(JsonError{error_});
    if (!done_) return fail(JsonError{located(text_.size(), "unexpected end of input")});
    return std::move(root_);
  }

 private:
  // One open container. Only one of `object` and `array` fills, chosen by `is_object`;
  // `pending_key` holds the name from `key` until `put` attaches the value.
  struct Frame {
    bool is_object;
    Value::Object object;
    Value::Array array;
    std::string pending_key;
  };

  bool put(Value v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      done_ = true;
      return true;
    }
    Frame& top = stack_.back();
    if (top.is_object) {
      top.object.emplace_back(std::move(top.pending_key), std::move(v));
    } else {
      top.array.push_back(std::move(v));
    }
    return true;
  }

  bool open(bool is_object) {
    // Checked before the push, so `max_depth` is the greatest number of open containers: with 2,
    // `[[1]]` is read and `[[[1]]]` refused. A bare scalar has no depth.
    if (stack_.size() >= options_.max_depth) return refuse(fmt::format("nesting deeper than {}", options_.max_depth));
    stack_.push_back(Frame{is_object, {}, {}, {}});
    return true;
  }

  bool close() {
    // The frame leaves the stack before `put`, otherwise the container would be added to itself
    // rather than to its parent.
    Frame top = std::move(stack_.back());
    stack_.pop_back();
    return put(top.is_object ? Value::object(std::move(top.object)) : Value::array(std::move(top.array)));
  }

  // SAX events carry no position, so the builder's own refusals name only their cause.
  bool refuse(std::string cause) {
    if (error_.empty()) error_ = std::move(cause);
    return false;
  }

  std::string located(std::size_t offset, std::string_view cause) const {
    std::size_t line = 1, column = 1;
    for (std::size_t i = 0; i < offset && i < text_.size(); ++i) {
      if (text_[i] == '\n') {
        ++line;
        column = 1;
      } else {
        ++column;
      }
    }
    return fmt::format("line {} column {}: {}", line, column, cause);
  }

  std::string_view text_;
  ReadOptions options_;
  std::vector<Frame> stack_;
  Value root_;
  bool done_ = false;
  std::string error_;
};

}  // namespace

Result<Value, JsonError> parse_strict(std::string_view text, ReadOptions options) {
  StrictBuilder builder(text, options);
  // nlohmann rejects invalid UTF-8 inside strings and, in strict mode, anything but white
  // space after the value.
  json::sax_parse(text.begin(), text.end(), &builder, json::input_format_t::json, true);
  return builder.result();
}

// ---- Typed field reads ---------------------------------------------------------------

std::string_view kind_name(Value::Kind kind) {
  switch (kind) {
    case Value::Kind::Null: return "null";
    case Value::Kind::Bool: return "a boolean";
    case Value::Kind::Integer: return "an integer";
    case Value::Kind::Float: return "a fractional number";
    case Value::Kind::String: return "a string";
    case Value::Kind::Array: return "an array";
    case Value::Kind::Object: return "an object";
  }
  return "a value";
}

namespace {

JsonError field_error(std::string_view field, std::string_view expected, const Value& got) {
  return JsonError{fmt::format("`{}`: expected {}, found {}", field, expected, kind_name(got.kind()))};
}

}  // namespace

Result<const Value*, JsonError> required_member(const Value& object, std::string_view key) {
  if (!object.is_object()) return fail(JsonError{fmt::format("`{}`: the record is not an object", key)});
  const Value* v = object.find(key);
  if (!v) return fail(JsonError{fmt::format("`{}`: missing", key)});
  return v;
}

Result<std::string, JsonError> read_string(const Value& v, std::string_view field) {
  if (!v.is_string()) return fail(field_error(field, "a string", v));
  return v.as_string();
}

Result<bool, JsonError> read_bool(const Value& v, std::string_view field) {
  if (v.kind() != Value::Kind::Bool) return fail(field_error(field, "a boolean", v));
  return v.as_bool();
}

Result<std::int64_t, JsonError> read_i64(const Value& v, std::string_view field, std::int64_t min, std::int64_t max) {
  if (v.kind() != Value::Kind::Integer) return fail(field_error(field, "an integer", v));
  const auto i = v.as_i64();
  // An empty `i` means the integer does not fit in 64 signed bits, such as 2^63; that is reported
  // as out of range, not as a wrong type.
  if (!i || *i < min || *i > max) {
    return fail(JsonError{fmt::format("`{}`: integer out of range [{}, {}]", field, min, max)});
  }
  return *i;
}

Result<std::uint64_t, JsonError> read_u64(const Value& v, std::string_view field, std::uint64_t max) {
  if (v.kind() != Value::Kind::Integer) return fail(field_error(field, "an integer", v));
  const auto u = v.as_u64();
  if (!u || *u > max) return fail(JsonError{fmt::format("`{}`: integer out of range [0, {}]", field, max)});
  return *u;
}

Result<double, JsonError> read_double(const Value& v, std::string_view field) {
  if (!v.is_number()) return fail(field_error(field, "a number", v));
  return v.as_double();
}

// Reads a record written either as an object with named members or as an array in the order of
// `names`, into one slot for each name. Unknown object members are skipped and names not found
// stay null, so callers must test the slots. The pointers lead into `record`, which must outlive
// them.
Result<std::vector<const Value*>, JsonError> record_fields(const Value& record, std::span<const std::string_view> names,
                                                           std::size_t required_in_array) {
  std::vector<const Value*> slots(names.size(), nullptr);
  if (record.is_object()) {
    for (const auto& [name, value] : record.members()) {
      for (std::size_t i = 0; i < names.size(); ++i) {
        if (name != names[i]) continue;
        // Needed for documents read with `keep_repeated_keys`, where the parser lets repeats
        // through; a repeat of an unlisted name passes unnoticed.
        if (slots[i] != nullptr) return fail(JsonError{fmt::format("duplicate key \"{}\"", name)});
        slots[i] = &value;
      }
    }
    return slots;
  }
  if (record.is_array()) {
    const auto& items = record.items();
    // Short arrays are allowed down to `required_in_array`: with 3 names and 2 required, 2 values
    // leave the last slot null, and 1 or 4 values fail.
    if (items.size() < required_in_array) {
      return fail(JsonError{fmt::format("expected at least {} values, found {}", required_in_array, items.size())});
    }
    if (items.size() > names.size()) {
      return fail(JsonError{fmt::format("expected at most {} values, found {}", names.size(), items.size())});
    }
    for (std::size_t i = 0; i < items.size(); ++i) slots[i] = &items[i];
    return slots;
  }
  return fail(JsonError{"expected an object or an array, found " + std::string(kind_name(record.kind()))});
}

Result<std::vector<const Value*>, JsonError> required_record_fields(const Value& record,
                                                                    std::span<const std::string_view> names) {
  // Asking for as many values as names makes an array match exactly; the null check below matters
  // for objects, whose absent members `record_fields` does not report.
  auto slots = record_fields(record, names, names.size());
  if (!slots) return fail(slots.error());
  for (std::size_t i = 0; i < names.size(); ++i) {
    if ((*slots)[i] == nullptr) return fail(JsonError{fmt::format("`{}`: missing", names[i])});
  }
  return slots;
}

// ---- Writer --------------------------------------------------------------------------

void append_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  // Runs of characters that need no escape are appended whole.
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Unsigned, so that bytes of multi-byte UTF-8 sequences compare as 0x80 and up and pass
    // through, not as negative values below 0x20.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0x0f];
    }
  }
  out.append(text.data() + run, text.size() - run);
  out += '"';
}

void append_double(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  std::string_view text(buf, static_cast<std::size_t>(res.ptr - buf));
  auto e = text.find('e');
  if (e != std::string_view::npos) {
    // Plain digits for every magnitude from 1e-5 up to 1e16, so that times such as
    // 1700000000 read as 1700000000.0 and not 1.7e9.
    int exponent = 0;
    std::from_chars(text.data() + e + 1 + (text[e + 1] == '+' ? 1 : 0), text.data() + text.size(), exponent);
    if (exponent >= -5 && exponent < 16) {
      res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
      text = std::string_view(buf, static_cast<std::size_t>(res.ptr - buf));
      e = std::string_view::npos;
    }
  }
  if (e == std::string_view::npos) {
    out += text;
    // Keeps a whole number fractional in the text: 3.0 reads back as Float, where 3 would read
    // back as Integer.
    if (text.find('.') == std::string_view::npos) out += ".0";
    return;
  }
  // "1e-07" and "1e+20" become "1e-7" and "1e20".
  out += text.substr(0, e + 1);
  std::string_view exp = text.substr(e + 1);
  if (!exp.empty() && exp.front() == '+') exp.remove_prefix(1);
  bool negative = false;
  if (!exp.empty() && exp.front() == '-') {
    negative = true;
    exp.remove_prefix(1);
  }
  while (exp.size() > 1 && exp.front() == '0') exp.remove_prefix(1);
  if (negative) out += '-';
  out += exp;
}

void Writer::newline() {
  if (indent_ < 0) return;
  out_ += '\n';
  out_.append(stack_.size() * static_cast<std::size_t>(indent_), ' ');
}

// Runs ahead of each key and value. After a key the comma and line break are already written, at
// the top level none are due, and elsewhere a comma goes before each item but the first.
void Writer::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (stack_.empty()) return;
  Level& top = stack_.back();
  if (!top.empty) out_ += ',';
  top.empty = false;
  newline();
}

Writer& Writer::begin_object() {
  before_value();
  out_ += '{';
  stack_.push_back({true, true});
  return *this;
}

Writer& Writer::end_object() {
  // The level is popped before the line break so that the closing brace lines up with its opening
  // line; an empty object stays `{}`. A level must be open, as `back` on an empty stack is
  // undefined.
  const bool empty = stack_.back().empty;
  stack_.pop_back();
  if (!empty) newline();
  out_ += '}';
  return *this;
}

Writer& Writer::begin_array() {
  before_value();
  out_ += '[';
  stack_.push_back({false, true});
  return *this;
}

Writer& Writer::end_array() {
  const bool empty = stack_.back().empty;
  stack_.pop_back();
  if (!empty) newline();
  out_ += ']';
  return *this;
}

Writer& Writer::key(std::string_view name) {
  before_value();
  append_string(out_, name);
  out_ += indent_ < 0 ? ":" : ": ";
  after_key_ = true;
  return *this;
}

Writer& Writer::value(std::string_view text) {
  before_value();
  append_string(out_, text);
  return *this;
}

Writer& Writer::value(bool b) {
  before_value();
  out_ += b ? "true" : "false";
  return *this;
}

Writer& Writer::value(std::int64_t v) {
  before_value();
  fmt::format_to(std::back_inserter(out_), "{}", v);
  return *this;
}

Writer& Writer::value(std::uint64_t v) {
  before_value();
  fmt::format_to(std::back_inserter(out_), "{}", v);
  return *this;
}

Writer& Writer::value(double v) {
  before_value();
  append_double(out_, v);
  return *this;
}

Writer& Writer::null() {
  before_value();
  out_ += "null";
  return *this;
}

// The text goes in as given, with separators but no check or escape, so it must be one complete
// JSON value.
Writer& Writer::raw(std::string_view json_text) {
  before_value();
  out_ += json_text;
  return *this;
}

// Rebuilds text from the tree by recursion, as deep as the nesting. Floats are written from the
// double and not from the lexeme, so 1.50 comes out as 1.5.
Writer& Writer::value(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null: return null();
    case Value::Kind::Bool: return value(v.as_bool());
    case Value::Kind::Integer:
      // Non-negative integers go out as unsigned, since those above INT64_MAX have no signed form;
      // what remains is negative and came from an int64, so the dereference below has a value.
      if (auto u = v.as_u64()) return value(*u);
      return value(*v.as_i64());
    case Value::Kind::Float: return value(v.as_double());
    case Value::Kind::String: return value(std::string_view(v.as_string()));
    case Value::Kind::Array:
      begin_array();
      for (const auto& item : v.items()) value(item);
      return end_array();
    case Value::Kind::Object:
      begin_object();
      for (const auto& [name, member] : v.members()) {
        key(name);
        value(member);
      }
      return end_object();
  }
  return *this;
}

}  // namespace vantrel::json
