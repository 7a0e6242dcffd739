# AddressSanitizer and UndefinedBehaviorSanitizer on the client's own code
# (the asan preset). Only what is compiled after this file is included gets
# the flags: the web-process extension is added before it, since it is
# loaded into the engine's own web process, an uninstrumented system binary
# that would need the sanitizer runtime preloaded into it.
#
# -fno-sanitize-recover=undefined makes any undefined behaviour fail the
# test that reached it, as an address error does, instead of a line in the
# log that nobody reads.
option(LORVANE_SANITIZE "Build the client with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

if(LORVANE_SANITIZE)
  set(_lorvane_sanitizer_flags
    -fsanitize=address,undefined
    -fno-sanitize-recover=undefined
    -fno-omit-frame-pointer)
  add_compile_options(${_lorvane_sanitizer_flags})
  add_link_options(-fsanitize=address,undefined)
endif()

