file(GLOB sources CONFIGURE_DEPENDS ${VANTREL_MODULE_TEST_DIR}/*.cpp)
vantrel_add_test_program(test-${VANTREL_MODULE_LIBRARY} SOURCES ${sources} LIBS ${VANTREL_MODULE_LIBRARY})
# The few internal rules that the engine never exercises are tested directly.
target_include_directories(test-${VANTREL_MODULE_LIBRARY} PRIVATE ${CMAKE_SOURCE_DIR}/core/src/archive)
