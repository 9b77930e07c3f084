vantrel_desktop_module(runtime DEPS vantrel-core-common vantrel-core-ocr vantrel-core-recording vantrel-core-archive
  vantrel-core-semantic vantrel-platform-capture vantrel-platform-attribution vantrel-platform-events
  vantrel-platform-system
  vantrel-desktop-records vantrel-core-updater fmt::fmt Threads::Threads)
