# The store's rules over a scripted backend; the Secret Service for real, each test in its
# own D-Bus session and keyring; and a session bus that cannot be reached.
vantrel_add_test_program(test-vantrel-platform-secrets
  SOURCES ${VANTREL_MODULE_TEST_DIR}/credential_secret_store_test.cpp
  LIBS ${VANTREL_MODULE_LIBRARY})

vantrel_add_test_program(test-vantrel-platform-secrets-service
  SOURCES ${VANTREL_MODULE_TEST_DIR}/secret_service_test.cpp
  LIBS ${VANTREL_MODULE_LIBRARY} PkgConfig::SECRET
  LAUNCHER ${VANTREL_MODULE_TEST_DIR}/with-secret-service)

vantrel_add_test_program(test-vantrel-platform-secrets-unreachable
  SOURCES ${VANTREL_MODULE_TEST_DIR}/secret_service_unreachable_test.cpp
  LIBS ${VANTREL_MODULE_LIBRARY}
  ENVIRONMENT DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/vantrel-no-bus)
