/*
 * Lets a command be answered at most once: send_ is emptied on first use or on a move, and a
 * responder overwritten or destroyed while still pending fails with the unanswered text.
 */
#include "vantrel/commands/invocation.hpp"

#include <utility>

namespace vantrel::commands {

Responder::Responder(std::string command, Send send) : command_(std::move(command)), send_(std::move(send)) {}

Responder::Responder(Responder&& other) noexcept
    : command_(std::move(other.command_)), send_(std::exchange(other.send_, nullptr)) {}

Responder& Responder::operator=(Responder&& other) noexcept {
  if (this != &other) {
    if (pending()) fail(unanswered_text(command_));
    command_ = std::move(other.command_);
    send_ = std::exchange(other.send_, nullptr);
  }
  return *this;
}

Responder::~Responder() {
  if (pending()) fail(unanswered_text(command_));
}

void Responder::answer(CommandAnswer answer) {
  // Emptied before the call, so a second answer, even one made from inside send, does nothing.
  Send send = std::exchange(send_, nullptr);
  if (send) send(std::move(answer));
}

std::string unanswered_text(std::string_view command) {
  return "command " + std::string(command) + " ended without an answer";
}

}  // namespace vantrel::commands
