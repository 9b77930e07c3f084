vantrel_core_module(recording DEPS vantrel-core-common vantrel-core-image PkgConfig::WEBP PkgConfig::TURBOJPEG)
