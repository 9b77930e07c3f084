add_executable(vantrel-json-bench ${CMAKE_CURRENT_LIST_DIR}/json_bench.cpp)
target_link_libraries(vantrel-json-bench PRIVATE vantrel-bench-support vantrel-core-common)
