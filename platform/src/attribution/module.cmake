vantrel_platform_module(attribution DEPS vantrel-core-common vantrel-platform-x11 PkgConfig::XCB PkgConfig::GIO)
