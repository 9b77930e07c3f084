add_executable(vantrel-insights-bench ${CMAKE_CURRENT_LIST_DIR}/insights_bench.cpp)
target_link_libraries(vantrel-insights-bench PRIVATE vantrel-bench-support PkgConfig::SQLCIPHER vantrel-core-insights
  vantrel-core-archive PkgConfig::WEBP PkgConfig::TURBOJPEG)
