vantrel_core_module(backup DEPS vantrel-core-archive vantrel-core-speech vantrel-core-common)
