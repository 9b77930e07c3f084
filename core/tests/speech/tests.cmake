file(GLOB speech_tests CONFIGURE_DEPENDS ${VANTREL_MODULE_TEST_DIR}/*_test.cpp)
vantrel_add_test_program(test-${VANTREL_MODULE_LIBRARY} SOURCES ${speech_tests} LIBS ${VANTREL_MODULE_LIBRARY}
  ENVIRONMENT ORT_DYLIB_PATH=${VANTREL_PROGRAM_DIR}/libonnxruntime.so.1)

# Without the runtime the engine's tests fail, each with the reason, and the test program ends
# with its failures rather than on a signal.
add_test(NAME speech-engine-without-onnx-runtime
  COMMAND /bin/sh -c [[out=$("$0" --gtest_filter='SpeechEngineTest.*' 2>&1); code=$?; printf '%s\n' "$out"; [ "$code" -eq 1 ] && printf '%s' "$out" | grep -q 'no ONNX Runtime dynamic library found on host']]
    $<TARGET_FILE:test-${VANTREL_MODULE_LIBRARY}>)
set_tests_properties(speech-engine-without-onnx-runtime PROPERTIES
  ENVIRONMENT ORT_DYLIB_PATH=${CMAKE_CURRENT_BINARY_DIR}/no-onnx-runtime/libonnxruntime.so.1)
