vantrel_desktop_module(shell DEPS vantrel-desktop-runtime vantrel-desktop-records vantrel-desktop-context vantrel-core-common
  vantrel-core-archive vantrel-core-recording vantrel-core-retention vantrel-core-speech vantrel-core-semantic
  vantrel-core-backup vantrel-core-updater vantrel-core-insights vantrel-platform-secrets vantrel-platform-biometric
  vantrel-platform-http vantrel-platform-audio vantrel-platform-system vantrel-platform-xdg vantrel-platform-picker
  vantrel-platform-events fmt::fmt Threads::Threads)
