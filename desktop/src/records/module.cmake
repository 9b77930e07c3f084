# The records that cross the boundary to the web UI, on core and platform only, so that the
# runtime and the shell write them without the command layer.
vantrel_desktop_module(records DEPS vantrel-core-common vantrel-core-archive vantrel-core-ocr vantrel-core-recording
  vantrel-core-speech vantrel-core-backup vantrel-core-updater vantrel-core-insights vantrel-platform-picker fmt::fmt)
