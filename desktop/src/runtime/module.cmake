vantrel_desktop_module(runtime DEPS vantrel-core-common vantrel-core-ocr vantrel-core-archive Threads::Threads)
