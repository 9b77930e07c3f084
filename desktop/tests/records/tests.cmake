file(GLOB sources CONFIGURE_DEPENDS ${VANTREL_MODULE_TEST_DIR}/*.cpp)
vantrel_add_test_program(test-${VANTREL_MODULE_LIBRARY} SOURCES ${sources} LIBS ${VANTREL_MODULE_LIBRARY})
# Filters are read and then applied by a real encrypted archive, built by the archive's own fixture.
target_include_directories(test-${VANTREL_MODULE_LIBRARY} PRIVATE ${CMAKE_SOURCE_DIR}/core/tests/archive)
