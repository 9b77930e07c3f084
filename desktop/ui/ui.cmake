# The web UI's bundle: Vite builds desktop/ui into <build>/ui as one page, one script, one
# stylesheet and the light and dark product icons. It uses the npm packages that scripts/setup installs from package-lock.json.
set(VANTREL_UI_SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR})
set(VANTREL_UI_OUTPUT_DIR ${CMAKE_BINARY_DIR}/ui)
set(VANTREL_UI_OUTPUTS
  ${VANTREL_UI_OUTPUT_DIR}/index.html
  ${VANTREL_UI_OUTPUT_DIR}/assets/vantrel-ui.js
  ${VANTREL_UI_OUTPUT_DIR}/assets/vantrel-ui.css
  ${VANTREL_UI_OUTPUT_DIR}/assets/vantrel-icon-light.png
  ${VANTREL_UI_OUTPUT_DIR}/assets/vantrel-icon-dark.png)

file(GLOB_RECURSE vantrel_ui_sources CONFIGURE_DEPENDS ${VANTREL_UI_SOURCE_DIR}/src/*)
add_custom_command(
  OUTPUT ${VANTREL_UI_OUTPUTS}
  COMMAND ${VANTREL_UI_SOURCE_DIR}/node_modules/.bin/vite build
          --outDir ${VANTREL_UI_OUTPUT_DIR} --emptyOutDir --logLevel warn
  WORKING_DIRECTORY ${VANTREL_UI_SOURCE_DIR}
  DEPENDS ${vantrel_ui_sources}
          ${VANTREL_UI_SOURCE_DIR}/index.html
          ${VANTREL_UI_SOURCE_DIR}/vite.config.ts
          ${VANTREL_UI_SOURCE_DIR}/tsconfig.json
          ${VANTREL_UI_SOURCE_DIR}/package-lock.json
  COMMENT "Building the web UI bundle"
  VERBATIM)
add_custom_target(vantrel-ui DEPENDS ${VANTREL_UI_OUTPUTS})
