# The shell over scripted secret stores and real SQLCipher archives, with a probe program that
# boots the state in a process of its own; over a real Secret Service, each test in a D-Bus
# session and keyring of its own; under Xvfb with GTK's loop on a UI thread; and with GIO over
# XDG folders of the program's own.
add_executable(vantrel-test-shell-bootstrap ${VANTREL_MODULE_TEST_DIR}/bootstrap_probe.cpp)
target_link_libraries(vantrel-test-shell-bootstrap PRIVATE ${VANTREL_MODULE_LIBRARY})
set_target_properties(vantrel-test-shell-bootstrap PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VANTREL_TEST_OUTPUT_DIR})

file(GLOB shell_tests CONFIGURE_DEPENDS ${VANTREL_MODULE_TEST_DIR}/*_test.cpp)
list(FILTER shell_tests EXCLUDE REGEX "_(secret_service|system_bus|x11|gio)_test\\.cpp$")
vantrel_add_test_program(test-${VANTREL_MODULE_LIBRARY} SOURCES ${shell_tests} LIBS ${VANTREL_MODULE_LIBRARY}
  ENVIRONMENT ORT_DYLIB_PATH=${VANTREL_PROGRAM_DIR}/libonnxruntime.so.1)
target_compile_definitions(test-${VANTREL_MODULE_LIBRARY} PRIVATE
  VANTREL_SHELL_BOOTSTRAP_PROBE="$<TARGET_FILE:vantrel-test-shell-bootstrap>")
# Semantic packages of the semantic tests' generated models; only a test build lets a test pin
# their tokenizer.
target_include_directories(test-${VANTREL_MODULE_LIBRARY} PRIVATE ${CMAKE_SOURCE_DIR}/core/tests/semantic)
if(NOT VANTREL_TEST_BUILD)
  target_compile_definitions(test-${VANTREL_MODULE_LIBRARY} PRIVATE VANTREL_RELEASE_PINS=1)
endif()
add_dependencies(test-${VANTREL_MODULE_LIBRARY} vantrel-test-shell-bootstrap)

file(GLOB shell_keyring_tests CONFIGURE_DEPENDS ${VANTREL_MODULE_TEST_DIR}/*_secret_service_test.cpp)
vantrel_add_test_program(test-${VANTREL_MODULE_LIBRARY}-secret-service SOURCES ${shell_keyring_tests}
  LIBS ${VANTREL_MODULE_LIBRARY} PkgConfig::SECRET
  LAUNCHER ${CMAKE_SOURCE_DIR}/platform/tests/secrets/with-secret-service)
if(NOT VANTREL_TEST_BUILD)
  # Without the transport hooks a local update server cannot be trusted or reached by name.
  target_compile_definitions(test-${VANTREL_MODULE_LIBRARY} PRIVATE VANTREL_NO_TRANSPORT_HOOKS=1)
endif()

# Settings in memory: GTK would otherwise start a D-Bus session of its own, tied to the X server.
file(GLOB shell_x11_tests CONFIGURE_DEPENDS ${VANTREL_MODULE_TEST_DIR}/*_x11_test.cpp)
vantrel_add_test_program(test-${VANTREL_MODULE_LIBRARY}-x11 SOURCES ${shell_x11_tests}
  LIBS ${VANTREL_MODULE_LIBRARY} PkgConfig::GTK PkgConfig::XCB
  ENVIRONMENT NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory)

file(GLOB shell_gio_tests CONFIGURE_DEPENDS ${VANTREL_MODULE_TEST_DIR}/*_gio_test.cpp)
vantrel_add_test_program(test-${VANTREL_MODULE_LIBRARY}-gio SOURCES ${shell_gio_tests}
  LIBS ${VANTREL_MODULE_LIBRARY} ENVIRONMENT GIO_USE_VFS=local)

# Over a private bus on which the test plays the system's services: each run of the program
# in a D-Bus session of its own.
file(GLOB shell_bus_tests CONFIGURE_DEPENDS ${VANTREL_MODULE_TEST_DIR}/*_system_bus_test.cpp)
vantrel_add_test_program(test-${VANTREL_MODULE_LIBRARY}-system-bus SOURCES ${shell_bus_tests}
  LIBS ${VANTREL_MODULE_LIBRARY} LAUNCHER dbus-run-session --)
