#pragma once
// The bodies that have landed, bound over the program's state: what the catalogue runs in this
// build. The commands whose bodies have not landed stay empty and answer that they are not
// available.

#include <memory>

#include "vantrel/commands/catalogue.hpp"
#include "vantrel/platform/file_dialogs.hpp"
#include "vantrel/shell/app_state.hpp"
#include "vantrel/shell/shell_app.hpp"

namespace vantrel::commands {

// What the bodies need beside the state: the native dialogs (none: the pickers and the save
// dialog stay unbound) and the poster to the UI thread, where dialogs are shown.
struct BodyServices {
  std::shared_ptr<platform::FileDialogs> dialogs;
  UiPoster post_to_ui;
};

CommandOperations landed_command_operations(std::shared_ptr<shell::DesktopAppState> state, BodyServices services);

// The catalogue's services over the state: its bodies, its app-locked flag, the pool and the
// poster to the UI thread.
CatalogueServices program_catalogue_services(std::shared_ptr<shell::DesktopAppState> state, BlockingPool& pool,
                                             UiPoster post_to_ui,
                                             std::shared_ptr<platform::FileDialogs> dialogs = nullptr);

// The bridge of the running program: the catalogue over its state, answers posted to its UI
// thread, each body given the program.
BridgeHandler program_bridge(std::shared_ptr<shell::ShellApp> app, BlockingPool& pool);

// Runs the program's other blocking work (the media schemes' misses, icons) on the pool.
shell::BlockingRunner pool_runner(BlockingPool& pool);

}  // namespace vantrel::commands
