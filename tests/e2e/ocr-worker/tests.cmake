# The built worker program driven over real pipes.
vantrel_add_test_program(test-e2e-ocr-worker
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/worker_pipes_test.cpp
  LIBS vantrel-core-ocr
  LABELS e2e
  TIMEOUT 300)
target_include_directories(test-e2e-ocr-worker PRIVATE ${CMAKE_SOURCE_DIR}/core/tests/ocr)
add_dependencies(test-e2e-ocr-worker vantrel-ocr-worker)
