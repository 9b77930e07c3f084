vantrel_core_module(retention DEPS vantrel-core-archive vantrel-core-common)
