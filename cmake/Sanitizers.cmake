# AddressSanitizer and UndefinedBehaviorSanitizer on the client's own code
# (the asan preset). Only what is compiled after this file is included gets
# the flags: the web-process extension is added before it, since it is
# loaded into the engine's own web process, an uninstrumented system binary
# that would need the sanitizer runtime preloaded into it.
#
# -fno-sanitize-recover=undefined makes any undefined behaviour fail the
# test that reached it, as an address error does, instead of a line in the
# log that nobody reads. The presets compile both sanitizer builds at -O1
# with line tables only: enough for readable reports, and far quicker to
# compile than -O2 -g with the instrumentation.
#
# The vptr check is left out: the standard library's out-of-line release of
# a shared pointer is compiled into the test executables with the check, and
# the executable lends that copy to the script engine, which uses the same
# function and is built without type information. Each time the engine tore
# a script context down, the check found "no valid vptr" on the engine's
# own control block and ended the test; the check cannot be suppressed for
# a vptr it cannot read. Address errors on such objects are still caught.
option(LORVANE_SANITIZE "Build the client with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

if(LORVANE_SANITIZE)
  set(_lorvane_sanitizer_flags
    -fsanitize=address,undefined
    -fno-sanitize=vptr
    -fno-sanitize-recover=undefined
    -fno-omit-frame-pointer)
  add_compile_options(${_lorvane_sanitizer_flags})
  add_link_options(-fsanitize=address,undefined -fno-sanitize=vptr)
endif()

# The fuzz targets (fuzz/, the fuzz preset): libFuzzer from clang, with the
# same sanitizers on everything the targets reach.
option(LORVANE_BUILD_FUZZERS "Build the fuzz targets (needs clang)" OFF)

if(LORVANE_BUILD_FUZZERS)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "The fuzz targets need clang (the fuzz preset uses clang-15 from Debian's clang-15 package)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
    -fno-omit-frame-pointer)
  # GCC's libbacktrace keeps its header beside GCC's own; clang is handed
  # that one header, not the folder, whose other headers are GCC's.
  file(GLOB _lorvane_backtrace_header "/usr/lib/gcc/${CMAKE_LIBRARY_ARCHITECTURE}/*/include/backtrace.h")
  if(NOT _lorvane_backtrace_header)
    message(FATAL_ERROR "backtrace.h not found (package libgcc-12-dev)")
  endif()
  list(GET _lorvane_backtrace_header 0 _lorvane_backtrace_header)
  configure_file("${_lorvane_backtrace_header}" "${CMAKE_BINARY_DIR}/gcc-backtrace/backtrace.h" COPYONLY)
  include_directories(SYSTEM "${CMAKE_BINARY_DIR}/gcc-backtrace")
  add_link_options(-fsanitize=address,undefined)
endif()
