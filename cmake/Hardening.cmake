# The hardening flags of the distribution, as dpkg-buildflags gives them to a Debian package
# build: fortified string and memory calls, the stack protector, read-only relocations and
# every symbol bound at start (bindnow, which Debian leaves out by default, is asked for).
# Every build takes them, so the tests run the code that is packaged. The build type keeps its
# own optimisation and debug flags, and the debug paths stay as they are.
option(MORVELLAN_HARDENING "build with the hardening flags of dpkg-buildflags" ON)
find_program(DPKG_BUILDFLAGS dpkg-buildflags)
set(MORVELLAN_HARDENED OFF) # whether this build has them
if(MORVELLAN_HARDENING AND DPKG_BUILDFLAGS AND NOT MORVELLAN_FUZZ)
  set(MORVELLAN_HARDENED ON)
  set(hardening_flags)
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                            ${DPKG_BUILDFLAGS} --get ${kind}
                    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    separate_arguments(flags UNIX_COMMAND "${flags}")
    list(FILTER flags EXCLUDE REGEX "^-(g|O.*|ffile-prefix-map=.*)$")
    # Fortified calls need an optimising build; without one the C library only warns.
    if(CMAKE_BUILD_TYPE STREQUAL "Debug")
      list(FILTER flags EXCLUDE REGEX "^-D_FORTIFY_SOURCE=")
    endif()
    set(hardening_${kind} ${flags})
  endforeach()
  add_compile_options(${hardening_CPPFLAGS} ${hardening_CXXFLAGS})
  add_link_options(${hardening_LDFLAGS})
  message(STATUS "Hardening flags: ${hardening_CPPFLAGS} ${hardening_CXXFLAGS} ${hardening_LDFLAGS}")
endif()
