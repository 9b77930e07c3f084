vantrel_platform_module(picker DEPS vantrel-core-common vantrel-core-recording vantrel-platform-attribution
  vantrel-platform-desktop_entry)
