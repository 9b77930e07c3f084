vantrel_add_test_program(test-platform-icons
  SOURCES ${VANTREL_MODULE_TEST_DIR}/icon_lookup_test.cpp ${VANTREL_MODULE_TEST_DIR}/executable_sources_test.cpp
          ${VANTREL_MODULE_TEST_DIR}/clipboard_checks_test.cpp
  LIBS ${VANTREL_MODULE_LIBRARY})

# The whole lookup on folders and an icon theme that the program sets up before its first use.
vantrel_add_test_program(test-platform-icons-system
  SOURCES ${VANTREL_MODULE_TEST_DIR}/system_icons_test.cpp
  LIBS ${VANTREL_MODULE_LIBRARY})

# The clipboard under Xvfb with GTK's main loop on a UI thread, read back by xclip. Settings
# live in memory: GTK would otherwise start a D-Bus session of its own, tied to the X server.
vantrel_add_test_program(test-platform-icons-clipboard
  SOURCES ${VANTREL_MODULE_TEST_DIR}/x11_clipboard_test.cpp
  LIBS ${VANTREL_MODULE_LIBRARY} PkgConfig::XCB
  ENVIRONMENT NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory)
