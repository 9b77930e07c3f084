add_executable(vantrel-retention-bench ${CMAKE_CURRENT_LIST_DIR}/retention_bench.cpp)
target_link_libraries(vantrel-retention-bench PRIVATE vantrel-bench-support vantrel-core-retention PkgConfig::SQLCIPHER
  PkgConfig::WEBP PkgConfig::TURBOJPEG)
