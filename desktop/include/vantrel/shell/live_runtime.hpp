#pragma once
// The live runtime as the shell runs it: started from the settings once the archive is open,
// stopped, and the program's quit. At most one runtime runs: the check, the start and the store
// happen under one hold of the runtime slot's write lock, and the stop holds it until the
// runtime's threads are joined. Callers of start and stop hold no other shell lock, and no
// runtime thread ever takes the slot.

#include <functional>
#include <memory>

#include "vantrel/runtime/capture_runtime.hpp"
#include "vantrel/runtime/ui_event_sink.hpp"
#include "vantrel/shell/app_state.hpp"
#include "vantrel/updater/records.hpp"

namespace vantrel::shell {

// Starts the runtime on this machine's capture, attribution, power and event sources. Does
// nothing while a runtime runs or no archive is open. `events` reaches the UI and must never
// wait for the UI thread.
void start_live_runtime(const std::shared_ptr<DesktopAppState>& state, std::shared_ptr<runtime::UiEventSink> events);
// The same on the sources `make_platform` builds (called only when a runtime is started).
void start_live_runtime(const std::shared_ptr<DesktopAppState>& state, std::shared_ptr<runtime::UiEventSink> events,
                        const std::function<runtime::RuntimePlatform()>& make_platform);

// Discards a voice recording in progress, then stops and releases the runtime, if one runs.
void stop_live_runtime(DesktopAppState& state);

// The quit command: stops the live runtime, then ends the program with code 0 through `exit`.
void handle_quit_app(DesktopAppState& state, const std::function<void(int)>& exit);

// After an update was installed: when the result asks the program to end, the runtime stops
// and `exit` gets 0 on a thread of its own once the UI has had time to show the answer.
void end_after_update_install(DesktopAppState& state, const updater::UpdateInstallResult& result,
                              std::function<void(int)> exit);

}  // namespace vantrel::shell
