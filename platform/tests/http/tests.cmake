file(GLOB sources CONFIGURE_DEPENDS ${VANTREL_MODULE_TEST_DIR}/*.cpp)
vantrel_add_test_program(test-${VANTREL_MODULE_LIBRARY} SOURCES ${sources} LIBS ${VANTREL_MODULE_LIBRARY} vantrel-core-speech
  TIMEOUT 60 ENVIRONMENT ORT_DYLIB_PATH=${VANTREL_PROGRAM_DIR}/libonnxruntime.so.1)
# The URL, time-out and cap rules are tested directly, beside the transfers.
target_include_directories(test-${VANTREL_MODULE_LIBRARY} PRIVATE ${CMAKE_SOURCE_DIR}/platform/src/http)
if(NOT VANTREL_TEST_BUILD)
  # Without the transport hooks a local server cannot be trusted or reached by name.
  target_compile_definitions(test-${VANTREL_MODULE_LIBRARY} PRIVATE VANTREL_NO_TRANSPORT_HOOKS=1)
endif()
