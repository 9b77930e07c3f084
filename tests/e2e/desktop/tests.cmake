# The built desktop program in a desktop session of its own (Xvfb, openbox, private D-Bus with
# an unlocked keyring, private HOME, XDG folders and data root), driven by WebKitWebDriver.
add_executable(vantrel-e2e-seed-frame ${CMAKE_CURRENT_LIST_DIR}/seed_frame.cpp)
target_link_libraries(vantrel-e2e-seed-frame PRIVATE PkgConfig::SQLCIPHER vantrel-desktop-shell)
set_target_properties(vantrel-e2e-seed-frame PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VANTREL_TEST_OUTPUT_DIR})

add_test(NAME e2e-desktop-program
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/desktop-session /usr/bin/python3 -m unittest -v test_desktop_program
  WORKING_DIRECTORY ${CMAKE_CURRENT_LIST_DIR})
set_tests_properties(e2e-desktop-program PROPERTIES LABELS e2e TIMEOUT 600
  ENVIRONMENT "VANTREL_DESKTOP_PROGRAM=$<TARGET_FILE:vantrel-desktop>;VANTREL_E2E_SEED_FRAME=$<TARGET_FILE:vantrel-e2e-seed-frame>;PYTHONDONTWRITEBYTECODE=1")

# The web UI of the same program, driven as a user drives it, in a desktop session of its own.
add_test(NAME e2e-desktop-ui
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/desktop-session /usr/bin/python3 -m unittest -v test_desktop_ui
  WORKING_DIRECTORY ${CMAKE_CURRENT_LIST_DIR})
set_tests_properties(e2e-desktop-ui PROPERTIES LABELS e2e TIMEOUT 600
  ENVIRONMENT "VANTREL_DESKTOP_PROGRAM=$<TARGET_FILE:vantrel-desktop>;VANTREL_E2E_SEED_FRAME=$<TARGET_FILE:vantrel-e2e-seed-frame>;PYTHONDONTWRITEBYTECODE=1")

# The window on screens smaller than the size it asks for: with a window manager, without one,
# and at scale 2.
foreach(screen IN ITEMS "1366x768" "1366x768-no-wm" "2560x1440-scale-2")
  string(REGEX MATCH "^[0-9]+x[0-9]+" size ${screen})
  set(session_env "VANTREL_SESSION_SCREEN=${size}")
  if(screen MATCHES "no-wm")
    list(APPEND session_env "VANTREL_SESSION_NO_WM=1")
  elseif(screen MATCHES "scale-2")
    list(APPEND session_env "GDK_SCALE=2")
  endif()
  add_test(NAME e2e-desktop-small-screen-${screen}
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/desktop-session /usr/bin/python3 -m unittest -v test_small_screen
    WORKING_DIRECTORY ${CMAKE_CURRENT_LIST_DIR})
  set_tests_properties(e2e-desktop-small-screen-${screen} PROPERTIES LABELS e2e TIMEOUT 300
    ENVIRONMENT "${session_env};VANTREL_DESKTOP_PROGRAM=$<TARGET_FILE:vantrel-desktop>;VANTREL_E2E_SEED_FRAME=$<TARGET_FILE:vantrel-e2e-seed-frame>;PYTHONDONTWRITEBYTECODE=1")
endforeach()

# Self-test mode end to end: the page's report through the bridge, the watchdog, the refusal.
add_test(NAME e2e-desktop-self-test
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/desktop-session /usr/bin/python3 -m unittest -v test_self_test
  WORKING_DIRECTORY ${CMAKE_CURRENT_LIST_DIR})
set_tests_properties(e2e-desktop-self-test PROPERTIES LABELS e2e TIMEOUT 300
  ENVIRONMENT "VANTREL_DESKTOP_PROGRAM=$<TARGET_FILE:vantrel-desktop>;PYTHONDONTWRITEBYTECODE=1")
