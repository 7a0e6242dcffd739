# What makes a full build quicker: the compiler cache where it is installed,
# and precompiled headers for the large headers nearly every file includes.

# ccache in front of the compilers, unless the command line chose a launcher.
# A precompiled header is a fresh file at each build, and its macros are set
# before the file's own: ccache caches such compiles only with these
# sloppiness settings, added to whatever the environment already asks for.
option(LORVANE_CCACHE "Compile through ccache when it is installed" ON)
find_program(LORVANE_CCACHE_PROGRAM ccache)
if(LORVANE_CCACHE AND LORVANE_CCACHE_PROGRAM AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(_sloppiness "$ENV{CCACHE_SLOPPINESS}")
  foreach(_item pch_defines time_macros include_file_mtime include_file_ctime)
    if(NOT _sloppiness MATCHES "(^|,)${_item}(,|$)")
      if(_sloppiness)
        string(APPEND _sloppiness ",")
      endif()
      string(APPEND _sloppiness "${_item}")
    endif()
  endforeach()
  set(_launcher "${CMAKE_COMMAND}" -E env "CCACHE_SLOPPINESS=${_sloppiness}" "${LORVANE_CCACHE_PROGRAM}")
  set(CMAKE_C_COMPILER_LAUNCHER ${_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${_launcher})
  message(STATUS "Compiling through ${LORVANE_CCACHE_PROGRAM}")
endif()

# Precompiled headers. A header is compiled once per set of compile options
# and reused by every target with the same options: one for the static
# libraries (position-independent code) and one for the executables
# (position-independent executables; with GoogleTest for the tests). The
# compiler refuses a precompiled header made with other options or macros
# (GoogleTest's, say, for a target without it) and says why (-Winvalid-pch),
# then reads the headers themselves, which a target that does not link them
# cannot find: such a target takes no precompiled header.
option(LORVANE_PRECOMPILED_HEADERS "Precompile the large headers (GLib, GTK, the web engine, JSON, GoogleTest)" ON)
set(LORVANE_PCH_HEADERS
  <string> <string_view> <vector> <map> <optional> <memory> <functional> <utility>
  <chrono> <algorithm> <stdexcept> <coroutine>
  <glib.h> <gio/gio.h> <gtk/gtk.h> <webkit2/webkit2.h> <libsoup/soup.h>
  <nlohmann/json.hpp>)

# lorvane_precompiled_headers(<target> LIBRARY|EXECUTABLE|TESTS): <target>
# compiles with the precompiled header of its kind, made the first time one
# is asked for.
function(lorvane_precompiled_headers target kind)
  if(NOT LORVANE_PRECOMPILED_HEADERS)
    return()
  endif()
  set(owner "lorvane_pch_${kind}")
  if(NOT TARGET ${owner})
    # The header's owner: a target of the same kind with one empty file.
    set(stub "${CMAKE_BINARY_DIR}/pch/${kind}.cpp")
    if(kind STREQUAL "LIBRARY")
      file(WRITE "${stub}" "// Only the precompiled header is made here.\n")
      add_library(${owner} OBJECT "${stub}")
    else()
      # Reusing the header makes a target depend on its owner, which is linked.
      file(WRITE "${stub}" "// Only the precompiled header is made here.\nint main() { return 0; }\n")
      add_executable(${owner} "${stub}")
    endif()
    target_link_libraries(${owner} PRIVATE PkgConfig::GLIB PkgConfig::GTK PkgConfig::WEBKIT PkgConfig::SOUP
      nlohmann_json::nlohmann_json)
    set(headers ${LORVANE_PCH_HEADERS})
    if(kind STREQUAL "TESTS")
      target_link_libraries(${owner} PRIVATE GTest::gtest GTest::gmock)
      list(APPEND headers <gtest/gtest.h> <gmock/gmock.h>)
    endif()
    target_precompile_headers(${owner} PRIVATE ${headers})
    target_compile_options(${owner} PRIVATE -Winvalid-pch)
  endif()
  target_precompile_headers(${target} REUSE_FROM ${owner})
  target_compile_options(${target} PRIVATE -Winvalid-pch)
endfunction()

# Unity builds: each target compiles its files in batches, one compile per
# batch, so the headers are read and the templates they share are compiled
# once per batch, not once per file. A file whose own helpers (in an
# anonymous namespace) bear the name of another file's is compiled alone:
# lorvane_compile_alone(<file>...), in the folder that names the file.
option(LORVANE_UNITY_BUILD "Compile each target's files in batches" ON)
set(CMAKE_UNITY_BUILD ${LORVANE_UNITY_BUILD})
set(CMAKE_UNITY_BUILD_BATCH_SIZE 8)
# GCC takes a file included into a batch for a header, and a coroutine's
# frame that holds a type of the file's anonymous namespace for a header's
# type with a field of internal linkage; in a batch that is no fault.
if(LORVANE_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
endif()
function(lorvane_compile_alone)
  set_source_files_properties(${ARGN} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()
