add_executable(vantrel-backup-bench ${CMAKE_CURRENT_LIST_DIR}/backup_bench.cpp)
# The export's probe points give the time the write-state lock is held.
target_include_directories(vantrel-backup-bench PRIVATE ${CMAKE_SOURCE_DIR}/core/src/backup)
target_link_libraries(vantrel-backup-bench PRIVATE vantrel-bench-support vantrel-core-backup)
