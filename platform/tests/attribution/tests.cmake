vantrel_add_test_program(test-platform-attribution
  SOURCES ${VANTREL_MODULE_TEST_DIR}/attribution_rules_test.cpp
  LIBS ${VANTREL_MODULE_LIBRARY})
