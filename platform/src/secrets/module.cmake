vantrel_platform_module(secrets DEPS vantrel-core-common PkgConfig::SECRET PkgConfig::GIO)
