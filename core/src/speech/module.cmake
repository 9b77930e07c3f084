vantrel_core_module(speech DEPS vantrel-core-common fmt::fmt Threads::Threads)
