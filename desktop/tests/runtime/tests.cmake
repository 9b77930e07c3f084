# The runtime's tests start real child processes: the OCR worker program and a stand-in that
# misbehaves on purpose, both built before the tests.
add_executable(vantrel-fake-ocr-worker ${VANTREL_MODULE_TEST_DIR}/fake_ocr_worker.cpp)
target_link_libraries(vantrel-fake-ocr-worker PRIVATE vantrel-core-ocr)
set_target_properties(vantrel-fake-ocr-worker PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VANTREL_TEST_OUTPUT_DIR})

# A second start of the program in miniature: its first step, as the entry runs it.
add_executable(vantrel-test-second-start ${VANTREL_MODULE_TEST_DIR}/second_start.cpp)
target_link_libraries(vantrel-test-second-start PRIVATE ${VANTREL_MODULE_LIBRARY})
set_target_properties(vantrel-test-second-start PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VANTREL_TEST_OUTPUT_DIR})

file(GLOB runtime_tests CONFIGURE_DEPENDS ${VANTREL_MODULE_TEST_DIR}/*_test.cpp)
list(FILTER runtime_tests EXCLUDE REGEX "_x11_test\\.cpp$")
vantrel_add_test_program(test-${VANTREL_MODULE_LIBRARY} SOURCES ${runtime_tests} LIBS ${VANTREL_MODULE_LIBRARY}
  vantrel-core-recording ENVIRONMENT ORT_DYLIB_PATH=${VANTREL_PROGRAM_DIR}/libonnxruntime.so.1)
target_compile_definitions(test-${VANTREL_MODULE_LIBRARY} PRIVATE
  VANTREL_FAKE_WORKER="$<TARGET_FILE:vantrel-fake-ocr-worker>"
  VANTREL_SECOND_START="$<TARGET_FILE:vantrel-test-second-start>")
add_dependencies(test-${VANTREL_MODULE_LIBRARY} vantrel-ocr-worker vantrel-fake-ocr-worker vantrel-test-second-start)
# The tests reach the runtime's own parts as well as what it offers the other rooms.
target_include_directories(test-${VANTREL_MODULE_LIBRARY} PRIVATE ${CMAKE_SOURCE_DIR}/desktop/src/runtime)
# Semantic services in the loop's tests: the semantic tests' scripted embedder and test models,
# on the ONNX Runtime library beside the programs.
target_include_directories(test-${VANTREL_MODULE_LIBRARY} PRIVATE ${CMAKE_SOURCE_DIR}/core/tests/semantic)

# The runtime on this machine's parts: a private X server with openbox and a window, and a
# private bus on which the test plays UPower, so every run goes through dbus-run-session.
file(GLOB runtime_x11_tests CONFIGURE_DEPENDS ${VANTREL_MODULE_TEST_DIR}/*_x11_test.cpp)
vantrel_add_test_program(test-${VANTREL_MODULE_LIBRARY}-x11 SOURCES ${runtime_x11_tests}
  LIBS ${VANTREL_MODULE_LIBRARY} vantrel-core-recording
  LAUNCHER dbus-run-session --)
target_compile_definitions(test-${VANTREL_MODULE_LIBRARY}-x11 PRIVATE
  VANTREL_FAKE_WORKER="$<TARGET_FILE:vantrel-fake-ocr-worker>"
  TEST_WINDOW_PROGRAM="$<TARGET_FILE:attribution-test-window>")
add_dependencies(test-${VANTREL_MODULE_LIBRARY}-x11 vantrel-ocr-worker attribution-test-window)
target_include_directories(test-${VANTREL_MODULE_LIBRARY}-x11 PRIVATE ${CMAKE_SOURCE_DIR}/desktop/src/runtime)
