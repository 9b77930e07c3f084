vantrel_desktop_module(runtime DEPS vantrel-core-common vantrel-core-ocr vantrel-core-recording vantrel-core-archive vantrel-platform-capture vantrel-desktop-records fmt::fmt Threads::Threads)
