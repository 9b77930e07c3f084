vantrel_platform_module(system DEPS vantrel-core-common vantrel-platform-desktop_entry vantrel-platform-xdg PkgConfig::GIO Threads::Threads)
