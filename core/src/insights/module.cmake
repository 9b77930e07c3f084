vantrel_core_module(insights DEPS vantrel-core-common vantrel-core-archive)
