file(GLOB sources CONFIGURE_DEPENDS ${VANTREL_MODULE_TEST_DIR}/*.cpp)
vantrel_add_test_program(test-${VANTREL_MODULE_LIBRARY} SOURCES ${sources} LIBS ${VANTREL_MODULE_LIBRARY})
# Filters are read and then applied by a real encrypted archive, built by the archive's own fixture.
target_include_directories(test-${VANTREL_MODULE_LIBRARY} PRIVATE ${CMAKE_SOURCE_DIR}/core/tests/archive)
# The records the UI's mock host must answer with, checked on both sides.
target_compile_definitions(test-${VANTREL_MODULE_LIBRARY} PRIVATE
  VANTREL_UI_RECORDS_FIXTURE="${CMAKE_SOURCE_DIR}/desktop/ui/tests/fixtures/program-records.json")
