vantrel_core_module(archive DEPS vantrel-core-common PkgConfig::SQLCIPHER Threads::Threads)
