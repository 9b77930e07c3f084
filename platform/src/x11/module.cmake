vantrel_platform_module(x11 DEPS vantrel-core-common PkgConfig::XCB PkgConfig::GIO)
