add_executable(vantrel-records-bench ${CMAKE_CURRENT_LIST_DIR}/records_bench.cpp)
target_link_libraries(vantrel-records-bench PRIVATE vantrel-bench-support vantrel-desktop-records)
