vantrel_add_test_program(test-${VANTREL_MODULE_LIBRARY} SOURCES ${VANTREL_MODULE_TEST_DIR}/desktop_entry_test.cpp
  LIBS ${VANTREL_MODULE_LIBRARY} PkgConfig::GIO)
