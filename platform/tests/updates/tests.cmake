file(GLOB sources CONFIGURE_DEPENDS ${VANTREL_MODULE_TEST_DIR}/*.cpp)
vantrel_add_test_program(test-${VANTREL_MODULE_LIBRARY} SOURCES ${sources} LIBS ${VANTREL_MODULE_LIBRARY} TIMEOUT 90)
if(NOT VANTREL_TEST_BUILD)
  # Without the transport hooks a local server cannot be trusted or reached by name.
  target_compile_definitions(test-${VANTREL_MODULE_LIBRARY} PRIVATE VANTREL_NO_TRANSPORT_HOOKS=1)
endif()
