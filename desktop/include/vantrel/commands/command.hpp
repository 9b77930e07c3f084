#pragma once
// Building the table's handlers from declarations: the parameters in read order, a body, and
// the answer written with the writer of the body's result. A body returns its value, or a
// `Result` whose error text is the answer unchanged.

#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "vantrel/commands/arguments.hpp"
#include "vantrel/commands/dispatch.hpp"
#include "vantrel/common/text.hpp"
#include "vantrel/records/write.hpp"

namespace vantrel::commands {

template <class T>
using CommandResult = Result<T, std::string>;

template <class Type>
struct Param {
  std::string_view key;
};
template <class Type>
constexpr Param<Type> param(std::string_view key) {
  return Param<Type>{key};
}

template <class... Types>
std::vector<ParameterInfo> parameter_info(const Param<Types>&... params) {
  return {ParameterInfo{std::string(params.key), Types::name}...};
}

// The parameters in order; the first that fails is the answer, and the later ones are not read.
template <class... Types>
Result<std::tuple<typename Types::Value...>, std::string> read_parameters(const ArgumentSource& source,
                                                                          const Param<Types>&... params) {
  std::optional<std::string> error;
  [[maybe_unused]] auto read_one = [&]<class Type>(const Param<Type>& p) -> typename Type::Value {
    if (error) return typename Type::Value{};
    auto value = source.template read<Type>(p.key);
    if (!value) {
      error = std::move(value.error());
      return typename Type::Value{};
    }
    return std::move(*value);
  };
  // A braced list is evaluated from left to right.
  std::tuple<typename Types::Value...> values{read_one(params)...};
  if (error) return fail(std::move(*error));
  return values;
}

// The answer of a value: its JSON text, or an error when that text would not be valid UTF-8
// (a file name or log line that is not), which the UI could not read.
template <class T>
CommandAnswer encode_value(std::string_view command, const T& value) {
  std::string text = records::to_json_text(value);
  if (!is_valid_utf8(text)) {
    return {false, "failed writing the result of " + std::string(command) + " as JSON: a text is not valid UTF-8"};
  }
  return {true, std::move(text)};
}

template <class T>
struct IsCommandResult : std::false_type {};
template <class T>
struct IsCommandResult<CommandResult<T>> : std::true_type {};

// The answer of what a body returned.
template <class Outcome>
CommandAnswer encode_outcome(std::string_view command, const Outcome& outcome) {
  if constexpr (IsCommandResult<Outcome>::value) {
    if (!outcome) return {false, outcome.error()};
    return encode_value(command, *outcome);
  } else {
    return encode_value(command, outcome);
  }
}

// Calls a body with the application handle when it takes one.
template <class Body, class... V>
decltype(auto) call_body(const Body& body, AppHandle app, V&&... values) {
  if constexpr (std::is_invocable_v<const Body&, AppHandle, V...>) {
    return body(app, std::forward<V>(values)...);
  } else {
    return body(std::forward<V>(values)...);
  }
}

// A handler that reads the parameters (the first that fails is the answer) and hands their
// values to `then(app, responder, values…)`, which answers.
template <class Then, class... Types>
CommandHandler with_parameters(Then then, Param<Types>... params) {
  return [then = std::move(then), params...](Invocation& invocation) {
    Responder responder = std::move(invocation.responder);
    const ArgumentSource source(invocation.command, invocation.payload);
    auto values = read_parameters(source, params...);
    if (!values) return responder.fail(std::move(values.error()));
    std::apply([&](auto&&... v) { then(invocation.app, responder, std::move(v)...); }, std::move(*values));
  };
}

// A synchronous command: runs `body(values…)`, given the application handle first when it takes
// one, on the receiving thread and answers before returning.
template <class Body, class... Types>
CommandHandler synchronous_command(Body body, Param<Types>... params) {
  return with_parameters(
      [body = std::move(body)](AppHandle app, Responder& responder, auto&&... values) {
        responder.answer(encode_outcome(responder.command(), call_body(body, app, std::move(values)...)));
      },
      params...);
}

}  // namespace vantrel::commands
