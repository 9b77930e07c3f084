add_executable(vantrel-codec-bench ${CMAKE_CURRENT_LIST_DIR}/codec_bench.cpp)
target_link_libraries(vantrel-codec-bench PRIVATE vantrel-bench-support vantrel-core-recording)
