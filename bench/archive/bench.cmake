add_executable(vantrel-archive-bench ${CMAKE_CURRENT_LIST_DIR}/archive_bench.cpp)
target_link_libraries(vantrel-archive-bench PRIVATE vantrel-bench-support PkgConfig::SQLCIPHER vantrel-core-archive PkgConfig::WEBP PkgConfig::TURBOJPEG)
