vantrel_platform_module(updates DEPS vantrel-core-common vantrel-core-updater vantrel-platform-http)
