# The call check of a library's layers:
#   cmake -DNM=<nm> -DCXXFILT=<demangler> -DLAYERS=<lowest;...;highest>
#         -DOBJECTS_<layer>=<objects> -P layer-calls.cmake
#
# Read from the object files: a function that an object of a layer references
# and that only a higher layer defines is a call up a layer. Fails with one
# line per such reference (the object and the function).

cmake_minimum_required(VERSION 3.25)

# The global functions an object defines (weak ones included) and the symbols
# it references, as mangled names: they hold no character that a CMake list
# or variable name treats specially.
set(DEFINED_REGEX ":[0-9a-f]+ [TWi] ([^;]+)$")
set(REFERENCED_REGEX ": +U ([^;]+)$")

# nm_lines(out options objects...): the lines `nm -A <options>` prints.
function(nm_lines out options)
  execute_process(COMMAND ${NM} -A ${options} ${ARGN} OUTPUT_VARIABLE text
                  COMMAND_ERROR_IS_FATAL ANY)
  string(REPLACE ";" "" text "${text}")
  string(REPLACE "\n" ";" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The lowest layer that defines each function: LOWEST_<name>.
set(index 0)
foreach(layer ${LAYERS})
  nm_lines(lines -g --defined-only ${OBJECTS_${layer}})
  foreach(line ${lines})
    if(line MATCHES "${DEFINED_REGEX}")
      set(name ${CMAKE_MATCH_1})
      if(NOT DEFINED LOWEST_${name})
        set(LOWEST_${name} ${index})
      endif()
    endif()
  endforeach()
  math(EXPR index "${index} + 1")
endforeach()

# READABLE_<name>: the readable form of each mangled name, by one run of the
# demangler. A bracket would split a CMake list; it is kept out until the end.
function(demangle)
  if(NOT ARGN)
    return()
  endif()
  execute_process(COMMAND ${CXXFILT} ${ARGN} OUTPUT_VARIABLE text COMMAND_ERROR_IS_FATAL ANY)
  string(REPLACE "[" "<(" text "${text}")
  string(REPLACE "]" ")>" text "${text}")
  string(REPLACE "\n" ";" text "${text}")
  foreach(name readable IN ZIP_LISTS ARGN text)
    set(READABLE_${name} "${readable}" PARENT_SCOPE)
  endforeach()
endfunction()

# The references to a function that only a higher layer defines, by layer and
# object.
set(index 0)
set(upward "")
foreach(layer ${LAYERS})
  nm_lines(lines -u ${OBJECTS_${layer}})
  foreach(line ${lines})
    if(NOT line MATCHES "^([^:]+)${REFERENCED_REGEX}")
      continue()
    endif()
    set(object ${CMAKE_MATCH_1})
    set(name ${CMAKE_MATCH_2})
    if(DEFINED LOWEST_${name} AND LOWEST_${name} GREATER index)
      list(APPEND OBJECTS_UP_${layer} ${object})
      list(APPEND UPWARD_${object} ${name})
      list(APPEND upward ${name})
    endif()
  endforeach()
  math(EXPR index "${index} + 1")
endforeach()
list(REMOVE_DUPLICATES upward)
demangle(${upward})

set(refused "")
foreach(layer ${LAYERS})
  list(REMOVE_DUPLICATES OBJECTS_UP_${layer})
  foreach(object ${OBJECTS_UP_${layer}})
    string(REPLACE "/./" "/" shown "${object}")
    foreach(name ${UPWARD_${object}})
      list(GET LAYERS ${LOWEST_${name}} higher)
      string(APPEND refused "\n  ${shown} (${layer}) calls ${READABLE_${name}} (${higher})")
    endforeach()
  endforeach()
endforeach()
string(REPLACE "<(" "[" refused "${refused}")
string(REPLACE ")>" "]" refused "${refused}")

if(refused)
  message(FATAL_ERROR "Calls that reach up a layer:${refused}\n"
                      "A layer calls its own functions and those of the layers below it only; "
                      "see sdk/CMakeLists.txt.")
endif()
