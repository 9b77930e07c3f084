#pragma once
// Where the runtime's threads hand events for the web UI.

#include <string>
#include <string_view>

namespace vantrel::runtime {

// Events pushed to the web UI.
class UiEventSink {
 public:
  virtual ~UiEventSink() = default;
  virtual void emit_event(std::string_view event, std::string payload_json) = 0;
};

}  // namespace vantrel::runtime
