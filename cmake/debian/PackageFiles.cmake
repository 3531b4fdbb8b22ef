# Run by CPack on the staged package tree before it is packed (CPACK_PRE_BUILD_SCRIPTS): what a
# Debian package build adds and takes away. The programs lose the sections that only name the
# compiler (.comment, .note), as dh_strip does; the copyright file and the compressed changelog
# go into the package's documentation folder, and lintian's overrides beside its others.
set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
if(NOT IS_DIRECTORY "${root}${CPACK_PACKAGING_INSTALL_PREFIX}")
  message(FATAL_ERROR "the staged tree is not at ${root}${CPACK_PACKAGING_INSTALL_PREFIX}")
endif()
file(GLOB_RECURSE files LIST_DIRECTORIES false "${root}/*")
foreach(file IN LISTS files)
  if(NOT IS_SYMLINK "${file}")
    file(READ "${file}" magic LIMIT 4 HEX)
    if(magic STREQUAL "7f454c46")
      execute_process(COMMAND "${CPACK_MORVELLAN_STRIP}" --remove-section=.comment --remove-section=.note "${file}"
                      COMMAND_ERROR_IS_FATAL ANY)
    endif()
  endif()
endforeach()

set(doc "${root}${CPACK_PACKAGING_INSTALL_PREFIX}/share/doc/${CPACK_PACKAGE_NAME}")
file(MAKE_DIRECTORY "${doc}")
file(COPY_FILE "${CPACK_MORVELLAN_COPYRIGHT}" "${doc}/copyright")
file(COPY_FILE "${CPACK_MORVELLAN_CHANGELOG}" "${doc}/changelog.Debian")
execute_process(COMMAND "${CPACK_MORVELLAN_GZIP}" -9nf "${doc}/changelog.Debian" COMMAND_ERROR_IS_FATAL ANY)
set(overrides "${root}${CPACK_PACKAGING_INSTALL_PREFIX}/share/lintian/overrides")
file(MAKE_DIRECTORY "${overrides}")
file(COPY_FILE "${CPACK_MORVELLAN_LINTIAN_OVERRIDES}" "${overrides}/${CPACK_PACKAGE_NAME}")
file(CHMOD "${doc}/copyright" "${doc}/changelog.Debian.gz" "${overrides}/${CPACK_PACKAGE_NAME}"
     PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
foreach(folder "${doc}" "${overrides}" "${overrides}/..")
  file(CHMOD "${folder}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endforeach()
