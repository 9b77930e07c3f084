// The dispatcher over a table of test commands: exact names, the argument error grammar,
// answers written with their writers, and one answer per invocation whatever a handler does.

#include "vantrel/commands/dispatch.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui_loop.hpp"
#include "vantrel/commands/command.hpp"

namespace vantrel::commands {
namespace {

// Every answer sent, in order, by invocation.
struct Answers {
  // A label appears twice in this list if its invocation was answered twice, so comparing the
  // whole list catches both extra answers and wrong order.
  std::vector<std::pair<std::string, CommandAnswer>> sent;
  // The returned function keeps a pointer to this object, so an Answers must outlive each
  // responder made from it. The tests declare it before the invocation, which is then destroyed
  // first and can still send its last answer.
  Responder::Send to(std::string label) {
    return [this, label](CommandAnswer answer) { sent.emplace_back(label, std::move(answer)); };
  }
};

// The table's bodies capture the fixture to count their runs, which ties the table to the life of
// the fixture. The tests drive it through dispatch_invoke_command directly or through the bridge.
class Dispatcher : public ::testing::Test {
 protected:
  Dispatcher() {
    table_.add("start_timed_pause", CommandKind::Synchronous,
               synchronous_command(
                   [this](AppHandle, std::uint32_t minutes) -> CommandResult<std::uint64_t> {
                     ++runs_;
                     // Widened before the multiplication, because the largest argument,
                     // 4294967295, gives 257698037700, which does not fit in 32 bits.
                     return std::uint64_t{minutes} * 60;
                   },
                   param<args::UInt32>("minutes")));
    table_.add("update_label", CommandKind::Synchronous,
               synchronous_command(
                   [this](AppHandle, std::int64_t, const std::string&, const std::string&) {
                     ++runs_;
                     // A body without a result answers the JSON text null, which is still a
                     // success.
                     return records::Nothing{};
                   },
                   param<args::Int64>("labelId"), param<args::Text>("name"), param<args::Text>("color")));
    table_.add("delete_note", CommandKind::Synchronous,
               synchronous_command(
                   [this](AppHandle, std::int64_t note_id) -> CommandResult<bool> {
                     ++runs_;
                     // A failed result becomes an answer with ok false and this bare text, without
                     // the "invalid args" wording that marks an argument error.
                     if (note_id < 0) return fail(std::string("App Lock is active"));
                     // Only note 5 exists here: 5 answers true and 6 answers false, and both are
                     // successes.
                     return note_id == 5;
                   },
                   param<args::Int64>("noteId")));
    // Hands its argument back, which shows how a value survives parsing and writing. An explicit
    // null is accepted as a report, while a missing key is an argument error. This body does not
    // count its runs.
    table_.add("finish_smoke_e2e", CommandKind::Synchronous,
               synchronous_command([](AppHandle, const json::Value& report) { return report; },
                                   param<args::AnyJson>("report")));
  }

  // Runs one command that must be known and must answer before the dispatcher returns. A responder
  // still pending here would mean that a synchronous command left its answer to the responder's
  // release.
  CommandAnswer run(const std::string& command, Payload payload) {
    Answers answers;
    Invocation invocation{command, std::move(payload), AppHandle{}, Responder(command, answers.to(command))};
    EXPECT_TRUE(dispatch_invoke_command(table_, invocation)) << command;
    EXPECT_FALSE(invocation.responder.pending());
    EXPECT_EQ(answers.sent.size(), 1u) << command;
    // The expectation above does not stop the test, so an empty list has to be handled before
    // front() is called on it.
    return answers.sent.empty() ? CommandAnswer{} : answers.sent.front().second;
  }
  // Takes the arguments as JSON text. Text that does not parse is reported as a failure, and the
  // command then runs with null, so that the empty result is not dereferenced.
  CommandAnswer run(const std::string& command, const std::string& args) {
    auto value = json::parse_strict(args);
    EXPECT_TRUE(value) << args;
    return run(command, value ? *value : json::Value::null());
  }

  CommandTable table_;
  // Counts the bodies entered, so a test can tell a refusal before the body from an error the body
  // returned.
  int runs_ = 0;
};

// Arguments are checked in the order they were declared with the command, and the body is entered
// only when all of them were read. The run counter at the end proves the second part.
TEST_F(Dispatcher, ArgumentErrorsFollowTheGrammarAndStopTheCommand) {
  struct Case {
    const char* command;
    Payload payload;
    std::string answer;
  };
  // For update_label without a name and with the number 7 as color, the answer names the missing
  // name, which is declared before color. An empty array as arguments is answered like an object
  // without the key. The values 4294967296 and -5 get the same range text, one lying above and one
  // below the unsigned range.
  const Case cases[] = {
      {"start_timed_pause", *json::parse_strict("{}"),
       "invalid args `minutes` for command `start_timed_pause`: command start_timed_pause missing required key minutes"},
      {"start_timed_pause", RawPayload{{1, 2, 3}},
       "invalid args `minutes` for command `start_timed_pause`: command start_timed_pause expected a value for key "
       "minutes but the IPC call used a bytes payload"},
      {"start_timed_pause", *json::parse_strict(R"({"minutes":4294967296})"),
       "invalid args `minutes` for command `start_timed_pause`: expected an unsigned 32-bit integer from 0 to "
       "4294967295, found an integer out of that range"},
      {"start_timed_pause", *json::parse_strict(R"({"minutes":-5})"),
       "invalid args `minutes` for command `start_timed_pause`: expected an unsigned 32-bit integer from 0 to "
       "4294967295, found an integer out of that range"},
      {"delete_note", *json::parse_strict(R"({"noteId":"5"})"),
       "invalid args `noteId` for command `delete_note`: expected a signed 64-bit integer, found a string"},
      // Only the first failing argument is reported.
      {"update_label", *json::parse_strict(R"({"labelId":"x","color":"#fff"})"),
       "invalid args `labelId` for command `update_label`: expected a signed 64-bit integer, found a string"},
      {"update_label", *json::parse_strict(R"({"labelId":1,"color":7})"),
       "invalid args `name` for command `update_label`: command update_label missing required key name"},
      {"finish_smoke_e2e", *json::parse_strict(R"([])"),
       "invalid args `report` for command `finish_smoke_e2e`: command finish_smoke_e2e missing required key report"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run(c.command, c.payload), (CommandAnswer{false, c.answer})) << c.answer;
  }
  EXPECT_EQ(runs_, 0);
}

// A key the command does not declare, such as unread, is ignored. The counter ends at five: one
// pause, three deletions and one label update, as the two report calls do not count.
TEST_F(Dispatcher, ValuesAndErrorsOfTheBodyAreTheAnswer) {
  EXPECT_EQ(run("start_timed_pause", R"({"minutes":4294967295,"unread":"ignored"})"),
            (CommandAnswer{true, "257698037700"}));
  EXPECT_EQ(run("delete_note", R"({"noteId":5})"), (CommandAnswer{true, "true"}));
  EXPECT_EQ(run("delete_note", R"({"noteId":6})"), (CommandAnswer{true, "false"}));
  EXPECT_EQ(run("delete_note", R"({"noteId":-1})"), (CommandAnswer{false, "App Lock is active"}));
  EXPECT_EQ(run("update_label", R"({"labelId":1,"name":"n","color":"c"})"), (CommandAnswer{true, "null"}));
  EXPECT_EQ(run("finish_smoke_e2e", R"({"report":null})"), (CommandAnswer{true, "null"}));
  EXPECT_EQ(run("finish_smoke_e2e", R"({"report":{"steps":[1,"two"]}})"), (CommandAnswer{true, R"({"steps":[1,"two"]})"}));
  EXPECT_EQ(runs_, 5);
}

// One bad text spoils the whole result: the valid first entry is not sent, and the caller gets an
// error that names the command.
TEST_F(Dispatcher, AResultThatIsNoValidJsonTextIsAnErrorNotAValue) {
  table_.add("read_recent_logs", CommandKind::Synchronous, synchronous_command([](AppHandle) {
               return std::vector<std::string>{"fine", "broken \xff\xfe"};
             }));
  EXPECT_EQ(run("read_recent_logs", "{}"),
            (CommandAnswer{false, "failed writing the result of read_recent_logs as JSON: a text is not valid UTF-8"}));
}

// The names differ from a real one by case, by a space at either end, or by one letter too few or
// too many, and the last is empty. None may be trimmed or folded into a match.
TEST_F(Dispatcher, OnlyTheExactNameFindsACommand) {
  for (const std::string name : {"Start_timed_pause", "start_timed_pause ", " start_timed_pause", "START_TIMED_PAUSE",
                                 "start_timed_paus", "start_timed_pausee", ""}) {
    Answers answers;
    Invocation invocation{name, *json::parse_strict(R"({"minutes":1})"), AppHandle{}, Responder(name, answers.to(name))};
    EXPECT_FALSE(dispatch_invoke_command(table_, invocation)) << '"' << name << '"';
    // Left for the caller to reject.
    EXPECT_TRUE(invocation.responder.pending());
    // The single answer counted next is this one, so the dispatcher itself sent nothing for the
    // unknown name.
    invocation.responder.fail(command_not_found_text(name));
    EXPECT_EQ(answers.sent.size(), 1u);
  }
  EXPECT_EQ(runs_, 0);
}

// A responder sends at most one answer, and sends an error of its own if it is released or
// overwritten while still pending. Each handler below takes one of these paths.
TEST_F(Dispatcher, EveryInvocationIsAnsweredExactlyOnce) {
  std::optional<Responder> kept;
  table_.add("drops_it", CommandKind::Synchronous, [](Invocation& invocation) {
    // The local takes the responder over and is destroyed when the handler returns, which triggers
    // the answer for an abandoned command.
    Responder taken = std::move(invocation.responder);  // released unanswered
  });
  table_.add("answers_twice", CommandKind::Synchronous, [](Invocation& invocation) {
    // The first answer wins; the second success and the failure after it are dropped silently.
    invocation.responder.succeed("1");
    invocation.responder.succeed("2");
    invocation.responder.fail("3");
  });
  // The responder is moved out and outlives its invocation, so the emptied one left behind must
  // not answer when the invocation is destroyed.
  table_.add("keeps_it", CommandKind::Asynchronous,
             [&kept](Invocation& invocation) { kept.emplace(std::move(invocation.responder)); });
  // Must be invoked after keeps_it, because the case needs a pending responder already in the
  // optional.
  table_.add("replaces_it", CommandKind::Synchronous, [&kept](Invocation& invocation) {
    kept = std::move(invocation.responder);  // the pending responder held before is answered first
  });

  Answers answers;
  const auto invoke = [&](const std::string& name) {
    Invocation invocation{name, json::Value::null(), AppHandle{}, Responder(name, answers.to(name))};
    ASSERT_TRUE(dispatch_invoke_command(table_, invocation));
  };
  invoke("drops_it");
  invoke("answers_twice");
  invoke("keeps_it");
  EXPECT_EQ(answers.sent.size(), 2u);  // the kept one is still open
  invoke("replaces_it");
  kept->succeed("\"late\"");
  // Releasing a responder that has already answered must add nothing to the list. It also happens
  // while the answers it points to still exist.
  kept.reset();

  // The order matters: the answer for keeps_it is sent during the assignment in replaces_it, so it
  // comes before the late answer.
  const std::vector<std::pair<std::string, CommandAnswer>> expected = {
      {"drops_it", {false, "command drops_it ended without an answer"}},
      {"answers_twice", {true, "1"}},
      {"keeps_it", {false, "command keeps_it ended without an answer"}},
      {"replaces_it", {true, "\"late\""}},
  };
  EXPECT_EQ(answers.sent, expected);
}

// The bridge takes a message as text and gives back one reply as text, and even a message it
// cannot read gets a reply.
TEST_F(Dispatcher, TheBridgeAnswersEveryMessageInItsWireForm) {
  struct Case {
    std::string message;
    std::string reply;
  };
  // Key order in the message does not matter, and missing args end in the same error as a missing
  // key. The name is echoed unchanged, so one with a trailing space leaves two spaces before "not
  // found". Escaped accents come back as plain characters, while quotes are escaped again. A
  // repeated key makes the message invalid.
  const Case cases[] = {
      {R"({"command":"start_timed_pause","args":{"minutes":2}})", R"({"ok":true,"value":120})"},
      {R"({"args":{"noteId":5},"command":"delete_note"})", R"({"ok":true,"value":true})"},
      {R"({"command":"finish_smoke_e2e","args":{"report":"d\u00e9j\u00e0 \"vu\""}})",
       "{\"ok\":true,\"value\":\"d\u00e9j\u00e0 \\\"vu\\\"\"}"},
      {R"({"command":"start_timed_pause"})",
       R"({"ok":false,"error":"invalid args `minutes` for command `start_timed_pause`: command start_timed_pause missing required key minutes"})"},
      {R"({"command":"start_timed_pause ","args":{}})", R"({"ok":false,"error":"Command start_timed_pause  not found"})"},
      {R"({"command":"Delete_Note","args":{"noteId":5}})", R"({"ok":false,"error":"Command Delete_Note not found"})"},
      {R"({"command":7})", R"({"ok":false,"error":"bridge message without a command name"})"},
      {R"(["start_timed_pause"])", R"({"ok":false,"error":"bridge message without a command name"})"},
      {R"({"command":"delete_note","command":"x"})",
       R"({"ok":false,"error":"bridge message is not JSON: duplicate key \"command\""})"},
  };
  // The bridge takes the table over, so table_ must not be used after this. The bodies still point
  // to the fixture, which outlives the bridge.
  const BridgeHandler bridge = bridge_handler(std::make_shared<const CommandTable>(std::move(table_)), AppHandle{});
  for (const Case& c : cases) {
    std::vector<std::string> replies;
    bridge(c.message, [&replies](std::string reply) { replies.push_back(std::move(reply)); });
    // Comparing with a list of one checks the text and also that the reply callback ran exactly
    // once. The commands are synchronous, so the reply is there when the bridge returns.
    EXPECT_EQ(replies, std::vector<std::string>{c.reply}) << c.message;
  }
}

}  // namespace
}  // namespace vantrel::commands
