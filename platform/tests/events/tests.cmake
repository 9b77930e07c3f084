vantrel_add_test_program(test-platform-events
  SOURCES ${VANTREL_MODULE_TEST_DIR}/hotkey_chord_test.cpp
  LIBS ${VANTREL_MODULE_LIBRARY})

# The monitor against a real X server and window manager, and a private bus on which the
# test plays logind and UPower: every run of the program, its listing included, goes through
# dbus-run-session.
set(CMAKE_CROSSCOMPILING_EMULATOR dbus-run-session --)
vantrel_add_test_program(test-platform-events-x11
  SOURCES ${VANTREL_MODULE_TEST_DIR}/x11_event_monitor_test.cpp
  LIBS ${VANTREL_MODULE_LIBRARY})
target_compile_definitions(test-platform-events-x11 PRIVATE
  TEST_WINDOW_PROGRAM="$<TARGET_FILE:attribution-test-window>")
add_dependencies(test-platform-events-x11 attribution-test-window)
unset(CMAKE_CROSSCOMPILING_EMULATOR)

# The power read on a private bus where the test plays UPower and the power profiles daemon.
vantrel_add_test_program(test-platform-events-power
  SOURCES ${VANTREL_MODULE_TEST_DIR}/power_status_test.cpp
  LIBS ${VANTREL_MODULE_LIBRARY}
  LAUNCHER dbus-run-session --)
