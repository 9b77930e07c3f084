add_executable(vantrel-recovery-bench ${CMAKE_CURRENT_LIST_DIR}/recovery_bench.cpp)
target_link_libraries(vantrel-recovery-bench PRIVATE vantrel-bench-support vantrel-desktop-shell)
