/*
 * Turns a JSON message from the page into a handler call and the handler's answer back into JSON.
 * bridge_handler wraps the table as a callback; for each message dispatch_bridge_message parses
 * the text, builds an Invocation whose Responder holds the reply, and looks the handler up by
 * name. Answers and early failures alike leave through that Responder, and encode_bridge_reply
 * gives them their JSON form.
 */
#include "vantrel/commands/dispatch.hpp"

#include <cstdio>
#include <cstdlib>

namespace vantrel::commands {

void CommandTable::add(std::string name, CommandKind kind, CommandHandler handler,
                       std::vector<ParameterInfo> parameters) {
  const auto [where, added] =
      entries_.try_emplace(std::move(name), CommandEntry{kind, std::move(handler), std::move(parameters)});
  // try_emplace keeps the first entry, so a repeated name ends the process here instead of
  // replacing a handler.
  if (!added) {
    std::fprintf(stderr, "command table: %s declared twice\n", where->first.c_str());
    std::abort();
  }
}

const CommandEntry* CommandTable::find(std::string_view name) const {
  const auto found = entries_.find(name);
  return found == entries_.end() ? nullptr : &found->second;
}

std::vector<std::string> CommandTable::names() const {
  std::vector<std::string> names;
  names.reserve(entries_.size());
  for (const auto& [name, entry] : entries_) names.push_back(name);
  return names;
}

// False means no handler ran and the invocation's responder is untouched, so the caller still has
// to answer.
bool dispatch_invoke_command(const CommandTable& table, Invocation& invocation) {
  const CommandEntry* entry = table.find(invocation.command);
  if (entry == nullptr) return false;
  entry->handler(invocation);
  return true;
}

std::string command_not_found_text(std::string_view name) { return "Command " + std::string(name) + " not found"; }

std::string encode_bridge_reply(const CommandAnswer& answer) {
  json::Writer out;
  out.begin_object();
  if (answer.ok) {
    // A successful body goes in raw and so must already be JSON, while an error is plain text:
    // body [1,2] gives {"ok":true,"value":[1,2]}.
    out.key("ok").value(true).key("value").raw(answer.body);
  } else {
    out.key("ok").value(false).key("error").value(answer.body);
  }
  out.end_object();
  return out.take();
}

void dispatch_bridge_message(const CommandTable& table, std::string_view message, AppHandle app,
                             Responder::Send send) {
  auto parsed = json::parse_strict(message);
  const json::Value* command = parsed ? parsed->find("command") : nullptr;
  if (command == nullptr || !command->is_string()) {
    Responder("(unnamed)", std::move(send))
        .fail(parsed ? "bridge message without a command name" : "bridge message is not JSON: " + parsed.error().message);
    return;
  }
  const json::Value* args = parsed->find("args");
  // The responder gets its own copy of the name; a message without args reaches the handler as
  // JSON null.
  Invocation invocation{command->as_string(), args == nullptr ? json::Value::null() : *args, app,
                        Responder(command->as_string(), std::move(send))};
  if (!dispatch_invoke_command(table, invocation)) invocation.responder.fail(command_not_found_text(invocation.command));
}

BridgeHandler bridge_handler(std::shared_ptr<const CommandTable> table, AppHandle app) {
  // The captured shared_ptr keeps the table alive for as long as the callback exists.
  return [table = std::move(table), app](std::string message, std::function<void(std::string)> reply) {
    dispatch_bridge_message(*table, message, app,
                            [reply = std::move(reply)](CommandAnswer answer) { reply(encode_bridge_reply(answer)); });
  };
}

}  // namespace vantrel::commands
