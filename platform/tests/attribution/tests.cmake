vantrel_add_test_program(test-platform-attribution
  SOURCES ${VANTREL_MODULE_TEST_DIR}/attribution_rules_test.cpp
  LIBS ${VANTREL_MODULE_LIBRARY})

# Real windows of known programs under Xvfb and openbox: one helper under its own name and
# the same helper under this program's own executable name.
add_executable(attribution-test-window ${VANTREL_MODULE_TEST_DIR}/test_window.cpp)
target_link_libraries(attribution-test-window PRIVATE PkgConfig::XCB)
set_target_properties(attribution-test-window PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VANTREL_TEST_OUTPUT_DIR})
add_executable(attribution-own-window ${VANTREL_MODULE_TEST_DIR}/test_window.cpp)
target_link_libraries(attribution-own-window PRIVATE PkgConfig::XCB)
set_target_properties(attribution-own-window PROPERTIES OUTPUT_NAME vantrel-desktop
                      RUNTIME_OUTPUT_DIRECTORY ${VANTREL_TEST_OUTPUT_DIR}/own)

vantrel_add_test_program(test-platform-attribution-x11
  SOURCES ${VANTREL_MODULE_TEST_DIR}/x11_attribution_test.cpp
  LIBS ${VANTREL_MODULE_LIBRARY})
target_compile_definitions(test-platform-attribution-x11 PRIVATE
  TEST_WINDOW_PROGRAM="$<TARGET_FILE:attribution-test-window>"
  OWN_WINDOW_PROGRAM="$<TARGET_FILE:attribution-own-window>")
add_dependencies(test-platform-attribution-x11 attribution-test-window attribution-own-window)
