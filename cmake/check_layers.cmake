# Fails when a source file includes a header from a layer beside or above its
# own. Layers, lowest first: platform, core, the subsystems (orgs, jira,
# workbench, assistants: none sees another), shell. System calls are made in
# platform only, so the system's own headers are included there only. Run as
#   cmake -DROOT=<folder holding the layer folders> -P check_layers.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT ROOT)
  message(FATAL_ERROR "ROOT is not set")
endif()

set(rank_platform 0)
set(rank_core 1)
set(rank_orgs 2)
set(rank_jira 2)
set(rank_workbench 2)
set(rank_assistants 2)
set(rank_shell 3)

# Headers that declare system calls.
set(system_headers "^(unistd|fcntl|signal|dirent|poll|pwd|spawn)\\.h$|^(sys|linux|netinet|arpa)/")
# Files outside platform that still make system calls of their own.
set(system_calls_still_outside orgs/entry_workers.cpp orgs/fingerprints.cpp)

file(GLOB_RECURSE files RELATIVE ${ROOT} ${ROOT}/*.h ${ROOT}/*.cpp)
list(SORT files)
set(violations "")
foreach(file ${files})
  string(REGEX MATCH "^[^/]+" layer "${file}")
  # Files at the root (the program's entry) may include anything.
  if(layer STREQUAL file OR NOT DEFINED rank_${layer})
    continue()
  endif()
  if(NOT layer STREQUAL "platform" AND NOT file IN_LIST system_calls_still_outside)
    file(STRINGS ${ROOT}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*<")
    foreach(line ${lines})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*<([^>]*)>.*$" "\\1" target "${line}")
      if(target MATCHES "${system_headers}")
        string(APPEND violations "  ${file} includes <${target}>\n")
      endif()
    endforeach()
  endif()
  file(STRINGS ${ROOT}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line ${lines})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" target "${line}")
    string(REGEX MATCH "^[^/]+" target_layer "${target}")
    if(target_layer STREQUAL target)
      set(allowed FALSE)  # a bare name hides which layer it comes from
    elseif(NOT DEFINED rank_${target_layer})
      set(allowed FALSE)
    elseif(target_layer STREQUAL layer)
      set(allowed TRUE)
    elseif(rank_${target_layer} LESS rank_${layer})
      set(allowed TRUE)
    else()
      set(allowed FALSE)
    endif()
    if(NOT allowed)
      string(APPEND violations "  ${file} includes \"${target}\"\n")
    endif()
  endforeach()
endforeach()

if(violations)
  message(FATAL_ERROR "includes that point beside or above their layer:\n${violations}")
endif()
list(LENGTH files checked)
message(STATUS "layers hold in ${checked} files")
