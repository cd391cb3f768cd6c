# Debian's hardening for what is shipped: the flags that dpkg-buildflags
# gives for hardening=+all, or Debian 12's where it is missing. Only in
# the optimized build types (_FORTIFY_SOURCE needs the optimizer), and not
# with the sanitizers, which are never shipped. A None build, as Debian's
# dh makes, takes its flags from the environment alone, so that nothing
# is doubled and the packager's hardening choices hold. dpkg's -O2 and -g
# are left out, so that each build type keeps its own optimization and
# debug information; they would otherwise override Release's -O3 and
# MinSizeRel's -Os.
set(XRAMP_HARDENING_COMPILE -ffile-prefix-map=${PROJECT_SOURCE_DIR}=. -fstack-protector-strong -Wformat
                            -Werror=format-security -D_FORTIFY_SOURCE=2)
set(XRAMP_HARDENING_LINK -Wl,-z,relro -Wl,-z,now)
# -DXRAMP_DPKG_BUILDFLAGS=OFF takes the built-in set even where dpkg is.
find_program(XRAMP_DPKG_BUILDFLAGS dpkg-buildflags)
if(XRAMP_DPKG_BUILDFLAGS)
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all ${XRAMP_DPKG_BUILDFLAGS} --get ${kind}
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    separate_arguments(dpkg_${kind} UNIX_COMMAND "${flags}")
    list(FILTER dpkg_${kind} EXCLUDE REGEX "^-(O.*|g)$")
  endforeach()
  set(XRAMP_HARDENING_COMPILE ${dpkg_CPPFLAGS} ${dpkg_CXXFLAGS})
  set(XRAMP_HARDENING_LINK ${dpkg_LDFLAGS})
endif()
# The build folder's name goes into the debug information (and so into
# the build-id) too; mapped last, so that it wins over the source folder's
# map when the build folder lies inside it. Two builds of one commit in
# folders of different names then give the same binary.
list(APPEND XRAMP_HARDENING_COMPILE -ffile-prefix-map=${PROJECT_BINARY_DIR}=.)
if(XRAMP_HARDEN AND NOT XRAMP_SANITIZE AND NOT XRAMP_FUZZ AND CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
  set(XRAMP_HARDENED ON)
  list(JOIN XRAMP_HARDENING_COMPILE " " compile_flags)
  list(JOIN XRAMP_HARDENING_LINK " " link_flags)
  message(STATUS "Hardening: ${compile_flags} ${link_flags}")
endif()
function(xramp_harden target)
  if(XRAMP_HARDENED)
    target_compile_options(${target} PRIVATE ${XRAMP_HARDENING_COMPILE})
    target_link_options(${target} PRIVATE ${XRAMP_HARDENING_LINK})
  endif()
endfunction()

# What lintian will find in the package: the hardening is there when the
# project adds it, or when a None build's flags from the environment carry
# it. The package test counts lintian's hardening tags only then.
if(XRAMP_HARDENED OR (CMAKE_BUILD_TYPE STREQUAL "None" AND CMAKE_CXX_FLAGS MATCHES "_FORTIFY_SOURCE"
                      AND CMAKE_EXE_LINKER_FLAGS MATCHES "-z,now"))
  set(XRAMP_PACKAGE_HARDENING hardened)
else()
  set(XRAMP_PACKAGE_HARDENING not-hardened)
endif()
message(STATUS "Package hardening: ${XRAMP_PACKAGE_HARDENING}")
