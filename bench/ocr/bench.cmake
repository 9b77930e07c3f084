# Time per OCR request of a 1920x1080 text page: the worker's in-process engine against the
# external tesseract program on the same image, and the worker program over its pipes.
add_executable(vantrel-ocr-bench ${CMAKE_CURRENT_LIST_DIR}/ocr_bench.cpp)
target_link_libraries(vantrel-ocr-bench PRIVATE vantrel-bench-support vantrel-ocr-engine vantrel-test-support)
# The worker program is measured too, from beside the benchmark.
add_dependencies(vantrel-ocr-bench vantrel-ocr-worker)
