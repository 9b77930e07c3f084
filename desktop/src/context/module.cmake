vantrel_desktop_module(context DEPS vantrel-core-common PkgConfig::BROTLIDEC Threads::Threads)

# The web UI's built files become a generated table of Brotli-compressed entries.
add_executable(vantrel-embed-ui ${CMAKE_SOURCE_DIR}/cmake/tools/embed_ui.cpp)
target_link_libraries(vantrel-embed-ui PRIVATE PkgConfig::BROTLIENC OpenSSL::Crypto)
set_target_properties(vantrel-embed-ui PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)

set(embedded_ui_source ${CMAKE_BINARY_DIR}/generated/context/embedded_ui.cpp)
add_custom_command(
  OUTPUT ${embedded_ui_source}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated/context
  COMMAND vantrel-embed-ui ${VANTREL_UI_OUTPUT_DIR} ${embedded_ui_source}
  DEPENDS vantrel-embed-ui vantrel-ui ${VANTREL_UI_OUTPUTS}
  COMMENT "Embedding the web UI"
  VERBATIM)
target_sources(vantrel-desktop-context PRIVATE ${embedded_ui_source})
