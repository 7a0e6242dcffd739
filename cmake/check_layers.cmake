# Fails when a folder of src/ includes a header of a layer it does not sit
# on. Run as: cmake -DSOURCE_DIR=<src> -DLAYERS=<table> -P check_layers.cmake
# where the table is "folder:lower,lower|folder:..." as src/CMakeLists.txt
# declares it. A layer may use the layers it links and, through them, every
# layer below. "generated/" (the build's own constants) and headers from
# outside src/ are not layers and are not checked here.

cmake_minimum_required(VERSION 3.25)

if(NOT SOURCE_DIR OR NOT LAYERS)
  message(FATAL_ERROR "check_layers.cmake needs SOURCE_DIR and LAYERS")
endif()

string(REPLACE "|" ";" _entries "${LAYERS}")
set(_folders "")
foreach(entry IN LISTS _entries)
  string(REPLACE ":" ";" _parts "${entry}")
  list(GET _parts 0 _folder)
  list(LENGTH _parts _n)
  set(_direct "")
  if(_n GREATER 1)
    list(GET _parts 1 _direct)
    string(REPLACE "," ";" _direct "${_direct}")
  endif()
  # Everything below: the direct layers and what they may use, which the
  # table (lowest first) has already worked out.
  set(_below ${_direct})
  foreach(lower IN LISTS _direct)
    list(APPEND _below ${_allowed_${lower}})
  endforeach()
  list(REMOVE_DUPLICATES _below)
  set(_allowed_${_folder} ${_below})
  list(APPEND _folders ${_folder})
endforeach()

set(_faults "")
foreach(folder IN LISTS _folders)
  file(GLOB_RECURSE _files "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.cpp")
  foreach(file IN LISTS _files)
    file(STRINGS "${file}" _includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"/]+/")
    foreach(line IN LISTS _includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"/]+)/.*$" "\\1" _target "${line}")
      # Headers from outside src/ (the plug-in's binding) are the links' business.
      list(FIND _folders "${_target}" _isLayer)
      if(_target STREQUAL folder OR _isLayer EQUAL -1)
        continue()
      endif()
      list(FIND _allowed_${folder} "${_target}" _at)
      if(_at EQUAL -1)
        file(RELATIVE_PATH _relative "${SOURCE_DIR}" "${file}")
        list(APPEND _faults "  src/${_relative}: ${line} (${folder} may use: ${_allowed_${folder}})")
      endif()
    endforeach()
  endforeach()
endforeach()

# A folder of src/ that is no layer would escape the check.
file(GLOB _children LIST_DIRECTORIES true RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*")
foreach(child IN LISTS _children)
  if(IS_DIRECTORY "${SOURCE_DIR}/${child}" AND NOT child STREQUAL "assets")
    list(FIND _folders "${child}" _at)
    if(_at EQUAL -1)
      list(APPEND _faults "  src/${child}/ is not a layer of src/CMakeLists.txt")
    endif()
  endif()
endforeach()

if(_faults)
  list(JOIN _faults "\n" _text)
  message(FATAL_ERROR "Includes against the layers (a layer includes only itself and the layers below):\n${_text}")
endif()
