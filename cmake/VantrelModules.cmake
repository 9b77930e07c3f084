# A module is one folder of sources with its own static library, so a program links only
# the modules it uses. Each module folder holds a module.cmake that calls one of the
# functions below; tests live in a matching folder under the library's tests/ folder.

set(VANTREL_TEST_OUTPUT_DIR ${CMAKE_BINARY_DIR}/tests)

# vantrel_add_test_program(NAME SOURCES … LIBS … [ENVIRONMENT …] [LABELS …] [TIMEOUT s]
#                          [RUN_SERIAL] [LAUNCHER command …])
# One GoogleTest program; each of its tests becomes a ctest test, discovered when run.
# LAUNCHER runs the program (listing and every test) through a command that prepares its
# surroundings, such as a private D-Bus session, and then executes its arguments.
function(vantrel_add_test_program name)
  cmake_parse_arguments(T "RUN_SERIAL" "TIMEOUT" "SOURCES;LIBS;ENVIRONMENT;LABELS;LAUNCHER" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${name} ${T_SOURCES})
  set_property(GLOBAL APPEND PROPERTY VANTREL_TEST_PROGRAMS ${name})
  target_link_libraries(${name} PRIVATE ${T_LIBS} vantrel-test-support GTest::gmock GTest::gtest_main Threads::Threads)
  target_compile_definitions(${name} PRIVATE
    VANTREL_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    VANTREL_PROGRAM_DIR="${VANTREL_PROGRAM_DIR}")
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VANTREL_TEST_OUTPUT_DIR})
  if(VANTREL_SANITIZE_THREAD)
    list(APPEND T_ENVIRONMENT "TSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/cmake/tsan-suppressions.txt")
  endif()
  # The environment travels through `env` in front of the launcher: test discovery would split
  # a list-valued ENVIRONMENT property and keep only its first entry.
  set(launcher)
  if(T_ENVIRONMENT)
    set(launcher env ${T_ENVIRONMENT})
  endif()
  list(APPEND launcher ${T_LAUNCHER})
  if(launcher)
    # gtest_discover_tests reads this property when it is called.
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${launcher}")
  endif()
  set(props TIMEOUT ${T_TIMEOUT})
  if(T_LABELS)
    list(APPEND props LABELS "${T_LABELS}")
  endif()
  if(T_RUN_SERIAL)
    list(APPEND props RUN_SERIAL TRUE)
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
endfunction()

# Tests of a module: tests.cmake in the test folder when it needs more than the default
# (its own environment, several programs); otherwise one program from every .cpp there.
function(_vantrel_module_tests library test_dir)
  if(NOT VANTREL_TESTS OR NOT IS_DIRECTORY ${test_dir})
    return()
  endif()
  if(EXISTS ${test_dir}/tests.cmake)
    set(VANTREL_MODULE_LIBRARY ${library})
    set(VANTREL_MODULE_TEST_DIR ${test_dir})
    include(${test_dir}/tests.cmake)
    return()
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${test_dir}/*.cpp)
  if(sources)
    vantrel_add_test_program(test-${library} SOURCES ${sources} LIBS ${library})
  endif()
endfunction()

function(_vantrel_module library dirs deps include_dir test_dir)
  set(sources)
  foreach(d ${dirs})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${d}/*.cpp ${d}/*.c)
    list(APPEND sources ${found})
  endforeach()
  if(sources)
    add_library(${library} STATIC ${sources})
    target_include_directories(${library} PUBLIC ${include_dir} PRIVATE ${dirs})
    target_link_libraries(${library} PUBLIC ${deps})
  else()
    add_library(${library} INTERFACE)
    target_include_directories(${library} INTERFACE ${include_dir})
    target_link_libraries(${library} INTERFACE ${deps})
  endif()
  _vantrel_module_tests(${library} ${test_dir})
endfunction()

# vantrel_core_module(NAME DEPS …): core/src/NAME as library vantrel-core-NAME.
function(vantrel_core_module name)
  cmake_parse_arguments(M "" "" "DEPS" ${ARGN})
  set(root ${CMAKE_SOURCE_DIR}/core)
  _vantrel_module(vantrel-core-${name} "${root}/src/${name}" "${M_DEPS}" ${root}/include ${root}/tests/${name})
  set_property(GLOBAL APPEND PROPERTY VANTREL_CORE_MODULES vantrel-core-${name})
endfunction()

# vantrel_platform_module(NAME DEPS …): the facility's logic in platform/src/NAME and its
# implementation on this machine in platform/src/linux/NAME, as library vantrel-platform-NAME.
function(vantrel_platform_module name)
  cmake_parse_arguments(M "" "" "DEPS" ${ARGN})
  set(root ${CMAKE_SOURCE_DIR}/platform)
  set(dirs)
  foreach(d ${root}/src/${name} ${root}/src/linux/${name})
    if(IS_DIRECTORY ${d})
      list(APPEND dirs ${d})
    endif()
  endforeach()
  _vantrel_module(vantrel-platform-${name} "${dirs}" "${M_DEPS}" ${root}/include ${root}/tests/${name})
  set_property(GLOBAL APPEND PROPERTY VANTREL_PLATFORM_MODULES vantrel-platform-${name})
endfunction()

# vantrel_desktop_module(NAME DEPS …): a room of the desktop program, desktop/src/NAME, as
# library vantrel-desktop-NAME, tested from desktop/tests/NAME. What a room offers the others
# lies in desktop/include/vantrel/NAME/; the rest of desktop/src/NAME is its own.
function(vantrel_desktop_module name)
  cmake_parse_arguments(M "" "" "DEPS" ${ARGN})
  set(root ${CMAKE_SOURCE_DIR}/desktop)
  file(MAKE_DIRECTORY ${root}/include)
  _vantrel_module(vantrel-desktop-${name} "${root}/src/${name}" "${M_DEPS}" ${root}/include ${root}/tests/${name})
  set_property(GLOBAL APPEND PROPERTY VANTREL_DESKTOP_MODULES vantrel-desktop-${name})
endfunction()

# Includes every module.cmake directly below `folder`.
function(vantrel_include_modules folder)
  file(GLOB module_files CONFIGURE_DEPENDS ${folder}/*/module.cmake)
  foreach(f ${module_files})
    include(${f})
  endforeach()
endfunction()

# Fails the configuration when one of `targets` links, directly or through other targets,
# a library whose name starts with `prefix`: core/ is platform-independent, so nothing it
# builds may reach into platform/.
function(_vantrel_links_of target out)
  set(found)
  foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
    get_target_property(libs ${target} ${property})
    if(libs)
      list(APPEND found ${libs})
    endif()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

function(vantrel_refuse_links prefix)
  foreach(start ${ARGN})
    set(pending ${start})
    set(seen)
    while(pending)
      list(POP_FRONT pending current)
      if(current IN_LIST seen OR NOT TARGET ${current})
        continue()
      endif()
      list(APPEND seen ${current})
      _vantrel_links_of(${current} links)
      foreach(lib ${links})
        if(lib MATCHES "^${prefix}")
          message(FATAL_ERROR "${start} links ${lib} (through ${current}); core/ must not depend on platform/")
        endif()
        list(APPEND pending ${lib})
      endforeach()
    endwhile()
  endforeach()
endfunction()
