vantrel_core_module(image DEPS vantrel-core-common PkgConfig::WEBP PkgConfig::TURBOJPEG PkgConfig::PNG vantrel-stb)
