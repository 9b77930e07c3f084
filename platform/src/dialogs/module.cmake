vantrel_platform_module(dialogs DEPS vantrel-core-common PkgConfig::GTK)
