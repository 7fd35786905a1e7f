# cmake -DPROGRAMS="a;b" -DFORBIDDEN=regex -P CheckLinkedLibraries.cmake
# Fails when ldd shows one of the programs loading a library the regex names.
foreach(program ${PROGRAMS})
  execute_process(COMMAND ldd ${program} OUTPUT_VARIABLE linked RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "ldd failed on ${program}")
  endif()
  string(REGEX MATCHALL "${FORBIDDEN}" found "${linked}")
  if(found)
    list(REMOVE_DUPLICATES found)
    message(FATAL_ERROR "${program} loads ${found}")
  endif()
  message(STATUS "${program}: none of ${FORBIDDEN}")
endforeach()
