#pragma once
// Pausing recording: a timed pause that ends by itself (kept in timed_pause.json, so it
// survives a restart), lengthening and ending it, and the manual pause the toggle switches.
// After every change the capture stream follows the recording gate at once. The shell
// operations serve the tray too; the handle_ functions are the commands' bodies.

#include <cstdint>
#include <string>

#include "vantrel/common/result.hpp"
#include "vantrel/records/state.hpp"
#include "vantrel/shell/app_state.hpp"
#include "vantrel/shell/host.hpp"

namespace vantrel::shell {

// Under the runtime slot's read lock, the running capture stream started or stopped to match
// the gate; nothing without a runtime. Called with no other lock of the state held.
void reconcile_capture_after_change(DesktopAppState& state);

// "vantrel://runtime-state-changed" with {} through the host; without a host, or when the page
// cannot take it, nothing happens.
void emit_runtime_state_changed(Host* host);

// The stored pause as seen now: active only before its resume time.
records::TimedPauseState timed_pause_state_now(DesktopAppState& state);

// A new pause of `minutes` (1 to 9999) from now, replacing any other.
Result<records::TimedPauseState, std::string> start_timed_pause_now(DesktopAppState& state, std::uint32_t minutes);
// The active pause lengthened by `minutes` (1 to 9999); without one, nothing is written and the
// answer is inactive.
Result<records::TimedPauseState, std::string> extend_timed_pause_now(DesktopAppState& state, std::uint32_t minutes);
// Ends any stored pause, expired or not, and a fail-closed pause; also clears the manual stop.
Result<records::TimedPauseState, std::string> cancel_timed_pause_now(DesktopAppState& state);
// Pauses by hand when recording is what the user sees, else resumes from any pause. Never fails.
records::RuntimeContractSnapshot flip_recording_pause(DesktopAppState& state);

// start_timed_pause, extend_timed_pause, cancel_timed_pause: "App Lock is active" while
// locked; the event after a change.
Result<records::TimedPauseState, std::string> handle_start_timed_pause(Host* host, DesktopAppState& state,
                                                                       std::uint32_t minutes);
Result<records::TimedPauseState, std::string> handle_extend_timed_pause(Host* host, DesktopAppState& state,
                                                                        std::uint32_t extra_minutes);
Result<records::TimedPauseState, std::string> handle_cancel_timed_pause(Host* host, DesktopAppState& state);
// get_timed_pause_state: answers also while locked.
records::TimedPauseState handle_get_timed_pause_state(DesktopAppState& state);
// toggle_recording_pause: while locked the unchanged snapshot, without an event.
records::RuntimeContractSnapshot handle_toggle_recording_pause(Host* host, DesktopAppState& state);

}  // namespace vantrel::shell
