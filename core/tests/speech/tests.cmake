file(GLOB speech_tests CONFIGURE_DEPENDS ${VANTREL_MODULE_TEST_DIR}/*_test.cpp)
vantrel_add_test_program(test-${VANTREL_MODULE_LIBRARY} SOURCES ${speech_tests} LIBS ${VANTREL_MODULE_LIBRARY}
  ENVIRONMENT ORT_DYLIB_PATH=${VANTREL_PROGRAM_DIR}/libonnxruntime.so.1)
