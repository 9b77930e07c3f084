add_executable(vantrel-applock-bench ${CMAKE_CURRENT_LIST_DIR}/applock_bench.cpp)
target_link_libraries(vantrel-applock-bench PRIVATE vantrel-bench-support vantrel-desktop-shell)
