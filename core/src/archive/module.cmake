vantrel_core_module(archive DEPS vantrel-core-common vantrel-core-ocr PkgConfig::SQLCIPHER Threads::Threads)
