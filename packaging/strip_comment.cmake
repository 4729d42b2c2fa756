# Run by cpack after the staging install: drops the compiler's .comment section from the programs,
# as the strip of Debian's own packages does.
file(GLOB programs "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr/bin/*")
foreach(program ${programs})
  execute_process(COMMAND objcopy --remove-section=.comment ${program} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "objcopy could not drop .comment from ${program}")
  endif()
endforeach()
