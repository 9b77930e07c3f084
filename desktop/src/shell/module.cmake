vantrel_desktop_module(shell DEPS vantrel-desktop-runtime vantrel-desktop-records vantrel-desktop-context vantrel-core-common
  vantrel-core-archive vantrel-core-recording vantrel-core-retention vantrel-core-speech vantrel-core-semantic
  vantrel-core-backup vantrel-core-updater vantrel-core-insights vantrel-platform-secrets vantrel-platform-biometric
  vantrel-platform-http vantrel-platform-audio vantrel-platform-system vantrel-platform-xdg vantrel-platform-picker
  vantrel-platform-events vantrel-platform-icons vantrel-platform-dialogs fmt::fmt Threads::Threads)

# The publisher's web presence: the hosts external links may open and the pages the UI links
# to, one file that the program compiles in and the UI reads. Its hosts are neutral
# placeholders until a publisher sets them.
set(VANTREL_EXTERNAL_LINKS_FILE ${CMAKE_SOURCE_DIR}/desktop/ui/src/links/external-links.json)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${VANTREL_EXTERNAL_LINKS_FILE})
file(READ ${VANTREL_EXTERNAL_LINKS_FILE} external_links_json)
string(JSON external_host_count LENGTH "${external_links_json}" hosts)
if(external_host_count EQUAL 0)
  message(FATAL_ERROR "${VANTREL_EXTERNAL_LINKS_FILE}: \"hosts\" lists no host")
endif()
set(VANTREL_EXTERNAL_HOSTS "")
math(EXPR last_external_host "${external_host_count} - 1")
foreach(i RANGE ${last_external_host})
  string(JSON host GET "${external_links_json}" hosts ${i})
  # Hosts are compared with the parser's lower-case form, so only that form can ever match.
  if(NOT host MATCHES "^[a-z0-9]([a-z0-9-]*[a-z0-9])?(\\.[a-z0-9]([a-z0-9-]*[a-z0-9])?)*$")
    message(FATAL_ERROR "${VANTREL_EXTERNAL_LINKS_FILE}: \"${host}\" is not a lower-case DNS name")
  endif()
  string(APPEND VANTREL_EXTERNAL_HOSTS "    \"${host}\",\n")
endforeach()
set(generated ${CMAKE_BINARY_DIR}/generated/shell)
configure_file(${CMAKE_CURRENT_LIST_DIR}/external_link_hosts.hpp.in ${generated}/external_link_hosts.hpp @ONLY)
target_include_directories(vantrel-desktop-shell PRIVATE ${generated})
