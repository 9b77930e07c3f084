add_executable(vantrel-capture-bench ${CMAKE_CURRENT_LIST_DIR}/capture_bench.cpp)
target_link_libraries(vantrel-capture-bench PRIVATE vantrel-bench-support vantrel-platform-capture vantrel-test-support Threads::Threads)
