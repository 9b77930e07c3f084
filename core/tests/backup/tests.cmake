# The backup tests, and the child program that the crash tests kill at chosen points.
add_executable(backup-crash-child ${VANTREL_MODULE_TEST_DIR}/crash_child/main.cpp)
target_link_libraries(backup-crash-child PRIVATE ${VANTREL_MODULE_LIBRARY})
target_include_directories(backup-crash-child PRIVATE ${CMAKE_SOURCE_DIR}/core/src/backup)
set_target_properties(backup-crash-child PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VANTREL_TEST_OUTPUT_DIR})

file(GLOB sources CONFIGURE_DEPENDS ${VANTREL_MODULE_TEST_DIR}/*.cpp)
vantrel_add_test_program(test-${VANTREL_MODULE_LIBRARY} SOURCES ${sources} LIBS ${VANTREL_MODULE_LIBRARY} TIMEOUT 300)
add_dependencies(test-${VANTREL_MODULE_LIBRARY} backup-crash-child)
target_include_directories(test-${VANTREL_MODULE_LIBRARY} PRIVATE
  ${CMAKE_SOURCE_DIR}/core/src/backup ${CMAKE_SOURCE_DIR}/core/tests/archive)
target_compile_definitions(test-${VANTREL_MODULE_LIBRARY} PRIVATE
  BACKUP_CRASH_CHILD="$<TARGET_FILE:backup-crash-child>")
