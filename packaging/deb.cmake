# The .deb that cpack -G DEB makes: xramp_VERSION_ARCH.deb, holding
#   /usr/bin/xramp                       stripped, .comment too
#   /usr/share/man/man1/xramp.1.gz       the man page, as installed
#   /usr/share/doc/xramp/copyright       the package's alone
#   /usr/share/doc/xramp/changelog.gz    the package's alone
# with Depends from the binary (dpkg-shlibdeps), Suggests
# x11-xserver-utils (xgamma, the undo), and its maintainer and
# description from debian/control, their one source.

# Read whole, not as lines: a line of the description may hold a ";".
file(READ ${CMAKE_CURRENT_LIST_DIR}/debian/control control)
string(REGEX MATCH "\nMaintainer: ([^\n]*)" found "${control}")
set(control_maintainer "${CMAKE_MATCH_1}")
string(REGEX MATCH "\nDescription: ([^\n]*)\n(( [^\n]*\n?)+)" found "${control}")
set(xramp_summary "${CMAKE_MATCH_1}")
string(REGEX REPLACE "(^|\n) " "\\1" xramp_description "${CMAKE_MATCH_2}")
string(STRIP "${xramp_description}" xramp_description)
if(NOT control_maintainer OR NOT xramp_summary OR NOT xramp_description)
  message(FATAL_ERROR "no Maintainer or Description in ${CMAKE_CURRENT_LIST_DIR}/debian/control")
endif()
set(XRAMP_MAINTAINER "${control_maintainer}" CACHE STRING "Package maintainer")

configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${CMAKE_CURRENT_BINARY_DIR}/changelog @ONLY)
add_custom_command(
  OUTPUT changelog.gz
  COMMAND gzip -9nkf changelog
  DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/changelog
  WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
  VERBATIM)
add_custom_target(xramp_changelog ALL DEPENDS changelog.gz)
# The Debian copyright and changelog are the .deb's alone (lintian wants
# them there); a plain install leaves them out, and a distribution's own
# packaging brings its own.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT deb EXCLUDE_FROM_ALL)

# cpack -G DEB: Depends comes from the binary through dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
# One package of everything, the deb component's files included.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENTS_ALL Unspecified deb)
set(CPACK_PACKAGE_NAME xramp)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${XRAMP_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                               WORLD_READ WORLD_EXECUTE)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${xramp_summary}")
set(CPACK_PACKAGE_DESCRIPTION "${xramp_description}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${XRAMP_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS x11-xserver-utils)
# Reproducible without the builder setting anything: unless the builder
# sets SOURCE_DATE_EPOCH, the changelog's date stands for it, and CPack
# takes it for every time stamp in the .deb.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/changelog.in changelog_trailer REGEX "^ -- ")
string(REGEX REPLACE "^ -- @XRAMP_MAINTAINER@  " "" changelog_date "${changelog_trailer}")
execute_process(COMMAND date -u -d "${changelog_date}" +%s OUTPUT_VARIABLE XRAMP_SOURCE_DATE_EPOCH
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
file(CONFIGURE OUTPUT CPackProjectConfig.cmake CONTENT [[
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  set(ENV{SOURCE_DATE_EPOCH} @XRAMP_SOURCE_DATE_EPOCH@)
endif()
]] @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_BINARY_DIR}/CPackProjectConfig.cmake)
# The same bytes under any umask.
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/ar-member-modes.cmake)
include(CPack)

