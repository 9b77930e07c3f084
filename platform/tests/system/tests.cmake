add_executable(vantrel-test-deep-link-client ${VANTREL_MODULE_TEST_DIR}/deep_link_client.cpp)
target_link_libraries(vantrel-test-deep-link-client PRIVATE ${VANTREL_MODULE_LIBRARY})
set_target_properties(vantrel-test-deep-link-client PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VANTREL_TEST_OUTPUT_DIR})

file(GLOB system_tests CONFIGURE_DEPENDS ${VANTREL_MODULE_TEST_DIR}/*_test.cpp)
vantrel_add_test_program(test-${VANTREL_MODULE_LIBRARY} SOURCES ${system_tests}
  LIBS ${VANTREL_MODULE_LIBRARY} PkgConfig::GIO)
target_compile_definitions(test-${VANTREL_MODULE_LIBRARY} PRIVATE
  VANTREL_DEEP_LINK_CLIENT="$<TARGET_FILE:vantrel-test-deep-link-client>")
add_dependencies(test-${VANTREL_MODULE_LIBRARY} vantrel-test-deep-link-client)
