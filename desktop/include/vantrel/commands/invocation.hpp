#pragma once
// One invocation of a command by the web UI, as the host hands it over: the command's name,
// its arguments, the application handle and a responder that answers the calling promise.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vantrel/common/json.hpp"

namespace vantrel::shell {
class ShellApp;
}

namespace vantrel::commands {

// The running program (windows, tray, events, exit), which the commands that need it pass to
// their bodies. The command layer carries it and never looks inside; the program outlives
// every command. A type of its own, so that it converts to nothing else.
struct AppHandle {
  shell::ShellApp* shell = nullptr;
  friend bool operator==(const AppHandle&, const AppHandle&) = default;
};

// What the UI's promise receives: a JSON text to resolve with, or an error text to reject with.
struct CommandAnswer {
  bool ok = false;
  std::string body;
  friend bool operator==(const CommandAnswer&, const CommandAnswer&) = default;
};

// Answers one invocation exactly once. A responder dropped without an answer answers an error
// of its own, so no promise of the UI waits for ever; a second answer is ignored. `send` runs
// on the thread that answers (the UI thread, where the host's poster delivers every answer).
class Responder {
 public:
  using Send = std::function<void(CommandAnswer)>;

  Responder(std::string command, Send send);
  Responder(Responder&& other) noexcept;
  Responder& operator=(Responder&& other) noexcept;
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;
  ~Responder();

  void answer(CommandAnswer answer);
  void succeed(std::string json_text) { answer({true, std::move(json_text)}); }
  void fail(std::string error_text) { answer({false, std::move(error_text)}); }
  [[nodiscard]] bool pending() const { return static_cast<bool>(send_); }
  [[nodiscard]] const std::string& command() const { return command_; }

 private:
  std::string command_;
  Send send_;  // empty once answered
};

// The error a responder dropped unanswered sends.
std::string unanswered_text(std::string_view command);

// Arguments the host could deliver only as bytes; every argument read refuses them.
struct RawPayload {
  std::vector<std::uint8_t> bytes;
};
using Payload = std::variant<json::Value, RawPayload>;

struct Invocation {
  std::string command;
  Payload payload;
  AppHandle app{};
  Responder responder;
};

}  // namespace vantrel::commands
