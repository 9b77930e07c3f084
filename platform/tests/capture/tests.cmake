vantrel_add_test_program(test-platform-capture
  SOURCES ${VANTREL_MODULE_TEST_DIR}/capture_records_test.cpp
          ${VANTREL_MODULE_TEST_DIR}/capture_loop_test.cpp
          ${VANTREL_MODULE_TEST_DIR}/graphics_capture_test.cpp
          ${VANTREL_MODULE_TEST_DIR}/screen_capturer_test.cpp
  LIBS ${VANTREL_MODULE_LIBRARY})

vantrel_add_test_program(test-platform-capture-x11
  SOURCES ${VANTREL_MODULE_TEST_DIR}/x11_capture_test.cpp
  LIBS ${VANTREL_MODULE_LIBRARY})
