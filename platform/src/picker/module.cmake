vantrel_platform_module(picker DEPS vantrel-core-common)
