add_executable(vantrel-media-bench ${CMAKE_CURRENT_LIST_DIR}/media_bench.cpp)
target_link_libraries(vantrel-media-bench PRIVATE vantrel-bench-support PkgConfig::SQLCIPHER vantrel-desktop-shell
  PkgConfig::WEBP PkgConfig::TURBOJPEG)
