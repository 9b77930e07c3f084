vantrel_desktop_module(commands DEPS vantrel-desktop-records vantrel-core-common vantrel-core-speech fmt::fmt
  Threads::Threads)
