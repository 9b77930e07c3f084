vantrel_platform_module(desktop_entry DEPS vantrel-core-common vantrel-platform-xdg)
