# Run by cpack after it has written the .deb: sets the mode of every ar
# member to 0644. CPack records the mode that its temporary files got
# from the builder's umask (0664 under umask 0002), so two builds of one
# commit would otherwise differ in these bytes alone. Each member's header
# is 60 bytes of text: name (16), time (12), owner (6), group (6), mode (8),
# size (10) and a two-byte trailer; the data is padded to an even length.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  file(SIZE "${package}" package_size)
  set(header_at 8) # after "!<arch>\n"
  while(header_at LESS package_size)
    file(READ "${package}" header OFFSET ${header_at} LIMIT 60)
    string(SUBSTRING "${header}" 40 8 mode)
    string(SUBSTRING "${header}" 48 10 member_size)
    string(STRIP "${mode}" mode)
    string(STRIP "${member_size}" member_size)
    if(NOT member_size MATCHES "^[0-9]+$")
      message(FATAL_ERROR "${package}: no ar member header at byte ${header_at}")
    endif()
    if(NOT mode STREQUAL "100644")
      math(EXPR mode_at "${header_at} + 40")
      execute_process(COMMAND sh -c "printf '100644  ' | dd of='${package}' bs=1 seek=${mode_at} conv=notrunc status=none"
                      COMMAND_ERROR_IS_FATAL ANY)
    endif()
    math(EXPR header_at "${header_at} + 60 + ${member_size} + ${member_size} % 2")
  endwhile()
endforeach()
