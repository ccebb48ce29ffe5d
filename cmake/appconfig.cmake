# Compiles appconfig/app.json into the executable as text; the program reads
# no configuration file at run time.
set(APPCONFIG_JSON ${CMAKE_SOURCE_DIR}/appconfig/app.json)
set(APPCONFIG_CPP ${CMAKE_BINARY_DIR}/generated/appconfig_text.cpp)
add_custom_command(
  OUTPUT ${APPCONFIG_CPP}
  COMMAND ${CMAKE_COMMAND} -DINPUT=${APPCONFIG_JSON} -DOUTPUT=${APPCONFIG_CPP}
          -P ${CMAKE_SOURCE_DIR}/cmake/embed_text.cmake
  DEPENDS ${APPCONFIG_JSON} ${CMAKE_SOURCE_DIR}/cmake/embed_text.cmake
  COMMENT "Embedding appconfig/app.json")
list(APPEND TARVO_GENERATED_SOURCES ${APPCONFIG_CPP})
