#pragma once
// The dispatcher: one table of commands by exact name, each answering every invocation it is
// handed exactly once, and the bridge between the web view's messages and the dispatcher.

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vantrel/commands/invocation.hpp"

namespace vantrel::commands {

enum class CommandKind { Synchronous, Asynchronous };

// Takes the invocation's responder and answers it: at once (synchronous commands), or later
// from the UI thread once its task has finished (asynchronous commands).
using CommandHandler = std::function<void(Invocation&)>;

// One argument a command reads, in read order: its key and how the web UI spells its type.
struct ParameterInfo {
  std::string key;
  std::string_view type;
  friend bool operator==(const ParameterInfo&, const ParameterInfo&) = default;
};

struct CommandEntry {
  CommandKind kind = CommandKind::Synchronous;
  CommandHandler handler;
  std::vector<ParameterInfo> parameters;
};

class CommandTable {
 public:
  // A name may be added once; a second entry of one name is a broken table and ends the program.
  void add(std::string name, CommandKind kind, CommandHandler handler, std::vector<ParameterInfo> parameters = {});
  // Exact, case-sensitive equality of the whole name.
  [[nodiscard]] const CommandEntry* find(std::string_view name) const;
  [[nodiscard]] std::vector<std::string> names() const;

 private:
  std::map<std::string, CommandEntry, std::less<>> entries_;
};

// Hands the invocation to its command and returns true; returns false, leaving the invocation
// untouched and unanswered, when no command has its name.
bool dispatch_invoke_command(const CommandTable& table, Invocation& invocation);

// "Command " + name + " not found", the answer to a name no command has.
std::string command_not_found_text(std::string_view name);

// The bridge's wire form. A message is one JSON text {"command": name, "args": value}, args
// optional; the reply is {"ok":true,"value":…} or {"ok":false,"error":"…"}.
std::string encode_bridge_reply(const CommandAnswer& answer);
// Dispatches one message of the bridge; every message is answered through `send`, a name no
// command has and a message that cannot be read included.
void dispatch_bridge_message(const CommandTable& table, std::string_view message, AppHandle app,
                             Responder::Send send);
// The host's handler of bridge messages over `table`: every message dispatched with `app`, every
// answer sent through `reply` as the reply's text.
using BridgeHandler = std::function<void(std::string message, std::function<void(std::string reply)> reply)>;
BridgeHandler bridge_handler(std::shared_ptr<const CommandTable> table, AppHandle app);

}  // namespace vantrel::commands
