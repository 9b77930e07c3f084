vantrel_desktop_module(runtime DEPS vantrel-core-common vantrel-core-ocr vantrel-core-recording vantrel-core-archive vantrel-platform-capture fmt::fmt Threads::Threads)
