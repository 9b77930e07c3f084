# The crash tests run a child program that works on a real archive until the test kills it.
add_executable(retention-crash-child ${VANTREL_MODULE_TEST_DIR}/crash_child.cpp)
target_link_libraries(retention-crash-child PRIVATE ${VANTREL_MODULE_LIBRARY} PkgConfig::SQLCIPHER)
set_target_properties(retention-crash-child PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VANTREL_TEST_OUTPUT_DIR})

file(GLOB sources CONFIGURE_DEPENDS ${VANTREL_MODULE_TEST_DIR}/*_test.cpp)
set(name test-${VANTREL_MODULE_LIBRARY})
vantrel_add_test_program(${name} SOURCES ${sources} LIBS ${VANTREL_MODULE_LIBRARY} PkgConfig::SQLCIPHER)
# The batches, the journal and the pass are tested directly, beside the operations.
target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/core/src/retention ${CMAKE_SOURCE_DIR}/core/tests/archive)
target_compile_definitions(${name} PRIVATE VANTREL_RETENTION_CRASH_CHILD="$<TARGET_FILE:retention-crash-child>")
add_dependencies(${name} retention-crash-child)
