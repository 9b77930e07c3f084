file(GLOB sources CONFIGURE_DEPENDS ${VANTREL_MODULE_TEST_DIR}/*.cpp)
vantrel_add_test_program(test-${VANTREL_MODULE_LIBRARY} SOURCES ${sources} LIBS ${VANTREL_MODULE_LIBRARY})
# The landed bodies run over the program's state, built as the shell's own tests build it.
target_include_directories(test-${VANTREL_MODULE_LIBRARY} PRIVATE ${CMAKE_SOURCE_DIR}/desktop/tests/shell)
