# Run by CPack once it has made the packages (CPACK_POST_BUILD_SCRIPTS).
# The debug package CPack makes lists its files in md5sums by their paths on
# the build machine, marks them executable and has no documentation. This
# rebuilds it as Debian's own tools make one: md5sums of the package's own
# paths, plain data files, and a documentation directory that links to the
# main package's, whose copyright and changelog cover it.
foreach(_ddeb IN LISTS CPACK_PACKAGE_FILES)
  if(NOT _ddeb MATCHES "\\.ddeb$")
    continue()
  endif()
  set(_root "${_ddeb}.tree")
  file(REMOVE_RECURSE "${_root}")
  execute_process(COMMAND dpkg-deb --raw-extract "${_ddeb}" "${_root}" COMMAND_ERROR_IS_FATAL ANY)

  file(GLOB_RECURSE _files LIST_DIRECTORIES false RELATIVE "${_root}" "${_root}/usr/*")
  list(SORT _files)
  set(_md5sums "")
  foreach(_file IN LISTS _files)
    file(MD5 "${_root}/${_file}" _sum)
    string(APPEND _md5sums "${_sum}  ${_file}\n")
  endforeach()
  file(WRITE "${_root}/DEBIAN/md5sums" "${_md5sums}")

  file(MAKE_DIRECTORY "${_root}/usr/share/doc")
  file(CREATE_LINK ${CPACK_PACKAGE_NAME} "${_root}/usr/share/doc/${CPACK_PACKAGE_NAME}-dbgsym" SYMBOLIC)
  # Modes as a package wants them, whatever the packager's umask made.
  file(GLOB_RECURSE _paths LIST_DIRECTORIES true "${_root}/*")
  foreach(_path IN LISTS _paths ITEMS "${_root}")
    if(IS_SYMLINK "${_path}")
    elseif(IS_DIRECTORY "${_path}")
      file(CHMOD "${_path}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                        WORLD_READ WORLD_EXECUTE)
    else()
      file(CHMOD "${_path}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    endif()
  endforeach()

  execute_process(COMMAND dpkg-deb --root-owner-group --build "${_root}" "${_ddeb}"
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE "${_root}")
endforeach()
