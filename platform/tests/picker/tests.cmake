vantrel_add_test_program(test-platform-picker
  SOURCES ${VANTREL_MODULE_TEST_DIR}/picker_test.cpp ${VANTREL_MODULE_TEST_DIR}/application_entries_scan_test.cpp
  LIBS ${VANTREL_MODULE_LIBRARY})

# Real windows under Xvfb and openbox, from the attribution tests' window program.
vantrel_add_test_program(test-platform-picker-x11
  SOURCES ${VANTREL_MODULE_TEST_DIR}/x11_picker_test.cpp
  LIBS ${VANTREL_MODULE_LIBRARY} PkgConfig::XCB)
target_compile_definitions(test-platform-picker-x11 PRIVATE TEST_WINDOW_PROGRAM="$<TARGET_FILE:attribution-test-window>")
add_dependencies(test-platform-picker-x11 attribution-test-window)
