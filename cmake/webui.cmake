# The web interface: its production build (Angular) becomes the executable's
# asset table. Rebuilt when a source, the workspace settings or the lock file
# change; npm dependencies are installed from the lock file when missing.
find_program(NODE_EXECUTABLE node REQUIRED)
find_program(NPM_EXECUTABLE npm REQUIRED)

set(WEBUI_DIR ${CMAKE_SOURCE_DIR}/webui)
set(WEBUI_OUT ${CMAKE_BINARY_DIR}/webui-dist)
set(WEBUI_NPM_STAMP ${CMAKE_BINARY_DIR}/webui-npm.stamp)
set(WEBUI_BUILD_STAMP ${CMAKE_BINARY_DIR}/webui-build.stamp)
set(WEBUI_ASSETS_CPP ${CMAKE_BINARY_DIR}/generated/webui_assets.cpp)

add_custom_command(
  OUTPUT ${WEBUI_NPM_STAMP}
  COMMAND ${CMAKE_COMMAND} -DNPM=${NPM_EXECUTABLE} -DDIR=${WEBUI_DIR} -DSTAMP=${WEBUI_NPM_STAMP}
          -P ${CMAKE_SOURCE_DIR}/cmake/npm_ci.cmake
  DEPENDS ${WEBUI_DIR}/package-lock.json ${CMAKE_SOURCE_DIR}/cmake/npm_ci.cmake
  COMMENT "Installing the web interface's npm dependencies")

file(GLOB_RECURSE WEBUI_SOURCES CONFIGURE_DEPENDS ${WEBUI_DIR}/src/*)
list(FILTER WEBUI_SOURCES EXCLUDE REGEX "\\.spec\\.ts$")
add_custom_command(
  OUTPUT ${WEBUI_BUILD_STAMP}
  COMMAND ${CMAKE_COMMAND} -E env NG_CLI_ANALYTICS=false CI=true
          ${NODE_EXECUTABLE} node_modules/@angular/cli/bin/ng.js build --configuration production
          --output-path ${WEBUI_OUT} --progress=false
  COMMAND ${CMAKE_COMMAND} -E touch ${WEBUI_BUILD_STAMP}
  WORKING_DIRECTORY ${WEBUI_DIR}
  DEPENDS ${WEBUI_NPM_STAMP} ${WEBUI_SOURCES} ${WEBUI_DIR}/angular.json ${WEBUI_DIR}/package.json
          ${WEBUI_DIR}/tsconfig.json ${WEBUI_DIR}/tsconfig.app.json
  COMMENT "Building the web interface"
  VERBATIM)

add_custom_command(
  OUTPUT ${WEBUI_ASSETS_CPP}
  COMMAND ${NODE_EXECUTABLE} ${CMAKE_SOURCE_DIR}/cmake/embed_webui_assets.mjs ${WEBUI_OUT}/browser
          ${WEBUI_ASSETS_CPP}
  DEPENDS ${WEBUI_BUILD_STAMP} ${CMAKE_SOURCE_DIR}/cmake/embed_webui_assets.mjs
  COMMENT "Embedding the web interface"
  VERBATIM)
list(APPEND TARVO_GENERATED_SOURCES ${WEBUI_ASSETS_CPP})
