# The built desktop program in a desktop session of its own (Xvfb, openbox, private D-Bus with
# an unlocked keyring, private HOME, XDG folders and data root), driven by WebKitWebDriver.
add_test(NAME e2e-desktop-program
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/desktop-session /usr/bin/python3 -m unittest -v test_desktop_program
  WORKING_DIRECTORY ${CMAKE_CURRENT_LIST_DIR})
set_tests_properties(e2e-desktop-program PROPERTIES LABELS e2e TIMEOUT 300
  ENVIRONMENT "VANTREL_DESKTOP_PROGRAM=$<TARGET_FILE:vantrel-desktop>;PYTHONDONTWRITEBYTECODE=1")
