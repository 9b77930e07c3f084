vantrel_platform_module(events DEPS vantrel-core-common vantrel-platform-x11 vantrel-platform-attribution
                        PkgConfig::XCB PkgConfig::GIO Threads::Threads)
