vantrel_platform_module(icons DEPS vantrel-core-common vantrel-core-image vantrel-core-recording
  vantrel-platform-attribution vantrel-platform-desktop_entry vantrel-platform-xdg PkgConfig::GTK)
