# Run by cpack after it has written the Windows ZIP (CPACK_POST_BUILD_SCRIPTS), before it writes
# the checksum: CMake's ZIP writer stores the entries in the order the file system lists them,
# the builder's user and group ids, and DOS times in the local zone. strip-nondeterminism
# (Debian's, which debhelper runs on every package) rewrites the ZIP with the entries in name
# order, user and group 0, and every time at SOURCE_DATE_EPOCH in UTC, so the same files give
# the same bytes wherever they are packed.
find_program(LOGCONV_STRIP_NONDETERMINISM strip-nondeterminism)
if(NOT LOGCONV_STRIP_NONDETERMINISM)
  message(FATAL_ERROR "strip-nondeterminism is missing; tools/setup-debian.sh windows installs "
                      "it (Debian's package strip-nondeterminism)")
endif()
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  execute_process(COMMAND ${LOGCONV_STRIP_NONDETERMINISM} --type zip
                          --timestamp $ENV{SOURCE_DATE_EPOCH} ${package}
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()
