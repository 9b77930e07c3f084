vantrel_core_module(speech DEPS vantrel-core-common vantrel-core-semantic PkgConfig::RE2 fmt::fmt Threads::Threads)
