# Wrong libraries for the loader: one without the entry point, one too old, one that offers
# no API table of the version we ask for.
set(fake_ort_dir ${CMAKE_BINARY_DIR}/tests/fake-onnxruntime)
foreach(variant noentry old noapi)
  add_library(semantic-fake-ort-${variant} MODULE ${VANTREL_MODULE_TEST_DIR}/fake_onnxruntime.c)
  target_link_libraries(semantic-fake-ort-${variant} PRIVATE vantrel-ort-headers)
  set_target_properties(semantic-fake-ort-${variant} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${fake_ort_dir}
                        OUTPUT_NAME fake-ort-${variant} PREFIX "lib")
endforeach()
target_compile_definitions(semantic-fake-ort-old PRIVATE FAKE_ORT_VERSION="1.16.3")
target_compile_definitions(semantic-fake-ort-noapi PRIVATE FAKE_ORT_VERSION="1.17.0")

# Each run of the probe is a fresh process, copied into a folder the test lays out.
add_executable(semantic-ort-probe ${VANTREL_MODULE_TEST_DIR}/ort_probe.cpp)
target_link_libraries(semantic-ort-probe PRIVATE ${VANTREL_MODULE_LIBRARY} Threads::Threads)
set_target_properties(semantic-ort-probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VANTREL_TEST_OUTPUT_DIR})

# Ends while a hydration still runs, in a process of its own.
add_executable(semantic-hydration-exit-probe ${VANTREL_MODULE_TEST_DIR}/hydration_exit_probe.cpp)
target_link_libraries(semantic-hydration-exit-probe PRIVATE ${VANTREL_MODULE_LIBRARY} Threads::Threads)
set_target_properties(semantic-hydration-exit-probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VANTREL_TEST_OUTPUT_DIR})

set(name test-${VANTREL_MODULE_LIBRARY})
vantrel_add_test_program(${name}
  SOURCES ${VANTREL_MODULE_TEST_DIR}/test_support.cpp ${VANTREL_MODULE_TEST_DIR}/tokenizer_test.cpp
          ${VANTREL_MODULE_TEST_DIR}/oracle_test.cpp ${VANTREL_MODULE_TEST_DIR}/manifest_test.cpp
          ${VANTREL_MODULE_TEST_DIR}/onnxruntime_test.cpp ${VANTREL_MODULE_TEST_DIR}/embedder_test.cpp
          ${VANTREL_MODULE_TEST_DIR}/storage_test.cpp ${VANTREL_MODULE_TEST_DIR}/chunking_test.cpp
          ${VANTREL_MODULE_TEST_DIR}/vector_index_test.cpp ${VANTREL_MODULE_TEST_DIR}/indexing_test.cpp
          ${VANTREL_MODULE_TEST_DIR}/search_test.cpp ${VANTREL_MODULE_TEST_DIR}/shipped_model_test.cpp
  LIBS ${VANTREL_MODULE_LIBRARY}
  ENVIRONMENT ORT_DYLIB_PATH=${VANTREL_PROGRAM_DIR}/libonnxruntime.so.1)
# The storage tests run on the archive tests' real encrypted archive fixture.
target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/core/tests/archive)
target_compile_definitions(${name} PRIVATE
  VANTREL_ORT_PROBE="$<TARGET_FILE:semantic-ort-probe>"
  VANTREL_HYDRATION_EXIT_PROBE="$<TARGET_FILE:semantic-hydration-exit-probe>"
  VANTREL_FAKE_ORT_NOENTRY="$<TARGET_FILE:semantic-fake-ort-noentry>"
  VANTREL_FAKE_ORT_OLD="$<TARGET_FILE:semantic-fake-ort-old>"
  VANTREL_FAKE_ORT_NOAPI="$<TARGET_FILE:semantic-fake-ort-noapi>"
  VANTREL_SHIPPED_SEMANTIC_MODEL_DIR="${VANTREL_PROGRAM_DIR}/resources/models/semantic")
add_dependencies(${name} vantrel-semantic-model semantic-ort-probe semantic-hydration-exit-probe semantic-fake-ort-noentry semantic-fake-ort-old semantic-fake-ort-noapi)
if(NOT VANTREL_TEST_BUILD)
  # A release build has no hook to pin the test tokenizer, so the package tests have nothing to verify.
  target_compile_definitions(${name} PRIVATE VANTREL_RELEASE_PINS=1)
endif()
