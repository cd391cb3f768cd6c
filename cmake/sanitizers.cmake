# The sanitizer and fuzzer builds: everything built with
# AddressSanitizer and UndefinedBehaviorSanitizer (XRAMP_SANITIZE), or
# with libFuzzer's coverage as well (XRAMP_FUZZ). Neither is ever shipped.

if(XRAMP_SANITIZE)
  set(XRAMP_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC leaves float-cast-overflow out of -fsanitize=undefined.
    list(APPEND XRAMP_SANITIZER_FLAGS -fsanitize=float-cast-overflow)
  endif()
  add_compile_options(${XRAMP_SANITIZER_FLAGS})
  add_link_options(${XRAMP_SANITIZER_FLAGS})
endif()

if(XRAMP_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "XRAMP_FUZZ needs clang (libFuzzer): configure with CXX=clang++")
  endif()
  # Coverage for everything; the fuzzer itself links libFuzzer's main.
  set(XRAMP_FUZZ_FLAGS -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all)
  add_compile_options(${XRAMP_FUZZ_FLAGS})
  add_link_options(-fsanitize=address,undefined)
endif()
