vantrel_platform_module(audio DEPS vantrel-core-speech PkgConfig::PORTAUDIO Threads::Threads)
