vantrel_core_module(updater DEPS vantrel-core-common)

# The update server's host name and the update-signing public key are settings of the
# build. Left empty they take the build kind's value: test builds use a name under the
# reserved .test domain and the public key of RFC 8032's first test vector (whose secret
# half is published), so tests can sign manifests the build trusts. A release build is
# given its publisher's key.
set(VANTREL_UPDATE_HOST "" CACHE STRING "Host name of the update server (empty: the build kind's default)")
set(VANTREL_UPDATE_PUBLIC_KEY "" CACHE STRING
    "Ed25519 update-signing public key as 64 hexadecimal digits (empty: the build kind's default)")

set(update_host "${VANTREL_UPDATE_HOST}")
set(update_key "${VANTREL_UPDATE_PUBLIC_KEY}")
if(VANTREL_TEST_BUILD)
  if(update_host STREQUAL "")
    set(update_host "updates.vantrel.test")
  endif()
  if(update_key STREQUAL "")
    set(update_key "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a")
  endif()
else()
  if(update_host STREQUAL "")
    set(update_host "updates.vantrel.app")
  endif()
  if(update_key STREQUAL "")
    set(update_key "85bde57b73625e1b6be53ecab5822cf9452df9f803bf6d13b0c12e82ebc7fd67")
  endif()
endif()

string(TOLOWER "${update_host}" update_host)
if(VANTREL_TEST_BUILD AND NOT update_host MATCHES "\\.test$")
  # A test build trusts a signing key whose secret half is published: it must never be
  # pointed at a real update server.
  message(FATAL_ERROR "a test build's VANTREL_UPDATE_HOST must be under .test, got \"${update_host}\"")
endif()
if(NOT update_host MATCHES "^[a-z0-9]([a-z0-9-]*[a-z0-9])?(\\.[a-z0-9]([a-z0-9-]*[a-z0-9])?)*$")
  message(FATAL_ERROR "VANTREL_UPDATE_HOST must be a DNS name, got \"${update_host}\"")
endif()
if(NOT update_key MATCHES "^[0-9a-fA-F]+$")
  message(FATAL_ERROR "VANTREL_UPDATE_PUBLIC_KEY must be 64 hexadecimal digits")
endif()
string(LENGTH "${update_key}" update_key_length)
if(NOT update_key_length EQUAL 64)
  message(FATAL_ERROR "VANTREL_UPDATE_PUBLIC_KEY must be 64 hexadecimal digits")
endif()
string(REGEX REPLACE "([0-9a-fA-F][0-9a-fA-F])" "0x\\1, " update_key_bytes "${update_key}")

set(VANTREL_UPDATE_HOST_VALUE "${update_host}")
set(VANTREL_UPDATE_PUBLIC_KEY_BYTES "${update_key_bytes}")
set(generated ${CMAKE_BINARY_DIR}/generated/updater)
configure_file(${CMAKE_CURRENT_LIST_DIR}/update_settings.hpp.in ${generated}/vantrel/updater/update_settings.hpp @ONLY)
target_include_directories(vantrel-core-updater PUBLIC ${generated})
