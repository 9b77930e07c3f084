# The recording-cost benchmark is the script beside this file (it drives the built program in a
# private X session); this helper reads the archive a run left behind.
add_executable(vantrel-recording-cost-probe ${CMAKE_CURRENT_LIST_DIR}/recording_cost_probe.cpp)
target_link_libraries(vantrel-recording-cost-probe PRIVATE PkgConfig::SQLCIPHER vantrel-desktop-shell)
