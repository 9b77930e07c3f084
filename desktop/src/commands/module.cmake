vantrel_desktop_module(commands DEPS vantrel-desktop-records vantrel-desktop-shell vantrel-core-backup
  vantrel-core-updater vantrel-platform-http vantrel-platform-updates vantrel-platform-picker vantrel-platform-attribution
  vantrel-platform-desktop_entry vantrel-platform-dialogs vantrel-core-common vantrel-core-speech fmt::fmt
  Threads::Threads)
