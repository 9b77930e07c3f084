# The built worker program driven over real pipes.
vantrel_add_test_program(test-e2e-ocr-worker
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/worker_pipes_test.cpp
  LIBS vantrel-core-ocr
  LABELS e2e
  TIMEOUT 300)
add_dependencies(test-e2e-ocr-worker vantrel-ocr-worker)
