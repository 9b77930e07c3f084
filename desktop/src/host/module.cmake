vantrel_desktop_module(host DEPS vantrel-desktop-context vantrel-core-common PkgConfig::WEBKIT PkgConfig::APPINDICATOR
                       PkgConfig::X11 Threads::Threads)
