vantrel_platform_module(capture DEPS vantrel-core-common vantrel-platform-x11 PkgConfig::XCB PkgConfig::GIO Threads::Threads)
