# The layer check of the libraries: cmake -DSDK=<this folder> -P layers.cmake
#
# Every quoted include of every source and header under the folder is
# resolved as the compiler resolves it (beside the including file first, then
# in the libraries' include folders) and must land in the including file's
# own layer or in one that the layer may see. Fails with one line per include
# that reaches elsewhere.

cmake_minimum_required(VERSION 3.25)

# The layer of a file, by its path below the folder; the most specific
# pattern first.
set(LAYER_PATTERNS
  "^hwx/include/" public
  "^diagnostics/include/" diax_public
  "^hwx/internal/" diax_internal
  "^hwx/src/linux/host/" host
  "^hwx/src/generic/" generic
  "^hwx/src/core/" core
  "^hwx/src/" platform
  "^adapters/" families
  "^diagnostics/src/[^/]+/" diax_families
  "^diagnostics/src/" diagnostics)

# What each layer may include besides itself.
set(SEES_public "")
set(SEES_diax_public public)
set(SEES_diax_internal public)
set(SEES_host "")
set(SEES_platform host public diax_internal)
set(SEES_generic platform public diax_internal)
set(SEES_families generic platform public diax_internal)
set(SEES_core families generic platform public diax_internal)
set(SEES_diagnostics diax_public public diax_internal)
set(SEES_diax_families diagnostics families diax_public public diax_internal)

# The folders a quoted include is looked up in after the including file's own.
set(INCLUDE_ROOTS hwx/include diagnostics/include hwx/internal hwx/src hwx/src/generic
                  hwx/src/core adapters diagnostics/src)

function(layer_of relative out)
  set(patterns ${LAYER_PATTERNS})
  while(patterns)
    list(POP_FRONT patterns pattern layer)
    if(relative MATCHES "${pattern}")
      set(${out} ${layer} PARENT_SCOPE)
      return()
    endif()
  endwhile()
  set(${out} "" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE files RELATIVE ${SDK} ${SDK}/*.h ${SDK}/*.cpp)
set(refused "")
foreach(file ${files})
  layer_of(${file} layer)
  if(NOT layer)
    continue()
  endif()
  set(allowed ${layer} ${SEES_${layer}})
  get_filename_component(folder ${file} DIRECTORY)
  file(STRINGS ${SDK}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
  foreach(line ${lines})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*$" "\\1" name "${line}")
    # Beside the file the compiler takes it at once; otherwise any include
    # folder the layer sees will do.
    set(candidates "")
    if(EXISTS ${SDK}/${folder}/${name})
      file(RELATIVE_PATH found ${SDK} ${SDK}/${folder}/${name})
      list(APPEND candidates ${found})
    else()
      foreach(root ${INCLUDE_ROOTS})
        if(EXISTS ${SDK}/${root}/${name})
          file(RELATIVE_PATH found ${SDK} ${SDK}/${root}/${name})
          list(APPEND candidates ${found})
        endif()
      endforeach()
    endif()
    if(NOT candidates)
      continue()  # not a header of the libraries
    endif()
    set(seen FALSE)
    set(layers "")
    foreach(candidate ${candidates})
      layer_of(${candidate} target)
      list(APPEND layers ${target})
      if(target IN_LIST allowed)
        set(seen TRUE)
      endif()
    endforeach()
    if(NOT seen)
      list(JOIN layers " or " where)
      string(APPEND refused
             "\n  sdk/${file} (${layer}) includes \"${name}\" (${where})")
    endif()
  endforeach()
endforeach()

if(refused)
  message(FATAL_ERROR "Includes that reach up a layer or into a layer not seen:${refused}\n"
                      "A layer includes its own headers and those of the layers below it only; "
                      "see sdk/CMakeLists.txt.")
endif()
