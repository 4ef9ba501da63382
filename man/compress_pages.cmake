# Run by CPack on the staged files, before it builds the package (CPACK_PRE_BUILD_SCRIPTS):
# Debian installs man pages compressed with "gzip -9n" (-n leaves the name and time out,
# so that the same source gives the same package). `cmake --install` is left alone: there
# the page stays plain, as other upstream installs leave it.
find_program(OLIGOCLOUD_GZIP gzip)
if(NOT OLIGOCLOUD_GZIP)
  message(FATAL_ERROR "gzip is needed to compress the man pages of the package")
endif()
file(GLOB_RECURSE pages "${CPACK_TEMPORARY_DIRECTORY}/*/share/man/man[1-9]/*.[1-9]")
if(NOT pages)
  message(FATAL_ERROR "no man page staged under ${CPACK_TEMPORARY_DIRECTORY}")
endif()
# The changelog too, as Debian names it for a native package.
file(GLOB_RECURSE changelogs "${CPACK_TEMPORARY_DIRECTORY}/*/share/doc/oligocloud/changelog")
foreach(file IN LISTS pages changelogs)
  execute_process(COMMAND "${OLIGOCLOUD_GZIP}" -9nf "${file}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip -9nf ${file} failed (${status})")
  endif()
endforeach()
