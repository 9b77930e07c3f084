# The built desktop program in a desktop session of its own (Xvfb, openbox, private D-Bus with
# an unlocked keyring, private HOME, XDG folders and data root), driven by WebKitWebDriver.
add_executable(vantrel-e2e-seed-frame ${CMAKE_CURRENT_LIST_DIR}/seed_frame.cpp)
target_link_libraries(vantrel-e2e-seed-frame PRIVATE PkgConfig::SQLCIPHER vantrel-desktop-shell)
set_target_properties(vantrel-e2e-seed-frame PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VANTREL_TEST_OUTPUT_DIR})

# These drive the main view through WebKitWebDriver, which the program admits only with
# --automation, a hook of test builds: elsewhere they are registered as skips that say so.
set(webdriver_environment
  "VANTREL_DESKTOP_PROGRAM=$<TARGET_FILE:vantrel-desktop>;VANTREL_E2E_SEED_FRAME=$<TARGET_FILE:vantrel-e2e-seed-frame>;PYTHONDONTWRITEBYTECODE=1")
set(webdriver_skip "skipped: the program is driven through --automation, which only a test build has (VANTREL_TEST_BUILD=ON)")
function(add_webdriver_test name module session_environment)
  if(VANTREL_TEST_BUILD)
    add_test(NAME ${name}
      COMMAND ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/desktop-session /usr/bin/python3 -m unittest -v ${module}
      WORKING_DIRECTORY ${CMAKE_CURRENT_FUNCTION_LIST_DIR})
    set_tests_properties(${name} PROPERTIES LABELS e2e TIMEOUT 600
      ENVIRONMENT "${session_environment}${webdriver_environment}")
  else()
    add_test(NAME ${name} COMMAND ${CMAKE_COMMAND} -E echo "${webdriver_skip}")
    set_tests_properties(${name} PROPERTIES LABELS e2e SKIP_REGULAR_EXPRESSION "^skipped: ")
  endif()
endfunction()

foreach(suite program ui)
  add_webdriver_test(e2e-desktop-${suite} test_desktop_${suite} "")
endforeach()

# The window on screens smaller than the size it asks for: with a window manager, without one,
# and at scale 2.
foreach(screen IN ITEMS "1366x768" "1366x768-no-wm" "2560x1440-scale-2")
  string(REGEX MATCH "^[0-9]+x[0-9]+" size ${screen})
  set(session_environment "VANTREL_SESSION_SCREEN=${size};")
  if(screen MATCHES "no-wm")
    string(APPEND session_environment "VANTREL_SESSION_NO_WM=1;")
  elseif(screen MATCHES "scale-2")
    string(APPEND session_environment "GDK_SCALE=2;")
  endif()
  add_webdriver_test(e2e-desktop-small-screen-${screen} test_small_screen "${session_environment}")
endforeach()

# Self-test mode end to end: the page's report through the bridge, the watchdog, the refusal.
add_test(NAME e2e-desktop-self-test
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/desktop-session /usr/bin/python3 -m unittest -v test_self_test
  WORKING_DIRECTORY ${CMAKE_CURRENT_LIST_DIR})
set_tests_properties(e2e-desktop-self-test PROPERTIES LABELS e2e TIMEOUT 300
  ENVIRONMENT "VANTREL_DESKTOP_PROGRAM=$<TARGET_FILE:vantrel-desktop>;PYTHONDONTWRITEBYTECODE=1")
