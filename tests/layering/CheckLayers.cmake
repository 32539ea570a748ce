# Fails when a file of the product includes against the layers' directions. The engine side reads
# app -> engine/api <- engine -> common -> platform; the panel reads program -> shell/panel ->
# {qml, browser} -> panel -> {library, svg}, with the engine host's shell (app/shell) below the
# panel's window and the program on top of both.
#
# cmake -DROOT=<source tree> -P CheckLayers.cmake
#
# Includes are read from the lines themselves ("#include "a/b/C.h""); a path is taken from the
# including file's folder when it names a file there, else from ROOT. The longest layer that holds
# a file decides what it may not include; an allowed prefix lifts a forbidden one.

cmake_minimum_required(VERSION 3.25)

if(NOT ROOT)
  message(FATAL_ERROR "CheckLayers: ROOT is not set")
endif()

# layer | forbidden prefixes (comma-separated) | allowed prefixes within them
set(rules
  "platform/|common/,engine/,app/|"
  "common/|engine/,app/|"
  "engine/|app/|"
  "engine/api/|engine/,app/|engine/api/"
  "app/|engine/|engine/api/"
  "app/svg/|engine/,app/|engine/api/,app/svg/"
  "app/library/|engine/,app/|engine/api/,app/library/"
  "app/panel/|engine/,app/qml/,app/browser/,app/shell/,app/program/|engine/api/"
  "app/qml/|engine/,app/browser/,app/shell/,app/program/|engine/api/"
  "app/browser/|engine/,app/qml/,app/shell/,app/program/|engine/api/"
  "app/shell/|engine/,app/panel/,app/qml/,app/browser/,app/shell/panel/,app/program/|engine/api/"
  "app/shell/panel/|engine/,app/program/|engine/api/")

set(files)
foreach(top IN ITEMS app common engine platform)
  file(GLOB_RECURSE found RELATIVE "${ROOT}" "${ROOT}/${top}/*.h" "${ROOT}/${top}/*.cpp" "${ROOT}/${top}/*.c")
  list(APPEND files ${found})
endforeach()
if(NOT files)
  message(FATAL_ERROR "CheckLayers: no sources under ${ROOT}")
endif()

set(wrong 0)
foreach(source IN LISTS files)
  # The rule of the longest layer that holds the file.
  set(rule "")
  set(length 0)
  foreach(candidate IN LISTS rules)
    string(REPLACE "|" ";" parts "${candidate}")
    list(GET parts 0 layer)
    string(LENGTH "${layer}" layer_length)
    string(FIND "${source}" "${layer}" at)
    if(at EQUAL 0 AND layer_length GREATER length)
      set(rule "${candidate}")
      set(length ${layer_length})
    endif()
  endforeach()
  if(NOT rule)
    continue()
  endif()
  string(REPLACE "|" ";" parts "${rule}")
  list(GET parts 1 forbidden)
  list(GET parts 2 allowed)
  string(REPLACE "," ";" forbidden "${forbidden}")
  string(REPLACE "," ";" allowed "${allowed}")

  get_filename_component(folder "${source}" DIRECTORY)
  file(STRINGS "${ROOT}/${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" included "${line}")
    if(EXISTS "${ROOT}/${folder}/${included}")
      file(RELATIVE_PATH target "${ROOT}" "${ROOT}/${folder}/${included}")
    else()
      set(target "${included}")
    endif()
    foreach(prefix IN LISTS forbidden)
      string(FIND "${target}" "${prefix}" at)
      if(NOT at EQUAL 0)
        continue()
      endif()
      set(lifted FALSE)
      foreach(exception IN LISTS allowed)
        string(FIND "${target}" "${exception}" at)
        if(at EQUAL 0)
          set(lifted TRUE)
        endif()
      endforeach()
      if(NOT lifted)
        list(GET parts 0 layer)
        message("${source} includes ${target}: ${layer} may not include ${prefix}")
        math(EXPR wrong "${wrong} + 1")
      endif()
    endforeach()
  endforeach()
endforeach()

list(LENGTH files count)
if(wrong GREATER 0)
  message(FATAL_ERROR "CheckLayers: ${wrong} include(s) against the layers")
endif()
message("CheckLayers: ${count} files follow the layers")
