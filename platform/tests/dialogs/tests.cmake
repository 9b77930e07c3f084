# The native dialogs under Xvfb with GTK's main loop on a UI thread: each dialog is found among
# the toplevels, checked and answered as a user would. Settings live in memory: the file chooser
# would otherwise start a D-Bus session of its own for them, tied to the X server.
vantrel_add_test_program(test-${VANTREL_MODULE_LIBRARY}
  SOURCES ${VANTREL_MODULE_TEST_DIR}/native_file_dialogs_test.cpp
  LIBS ${VANTREL_MODULE_LIBRARY} PkgConfig::XCB
  ENVIRONMENT NO_AT_BRIDGE=1 GTK_USE_PORTAL=0 GSETTINGS_BACKEND=memory)
