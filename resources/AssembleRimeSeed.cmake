# Assembles the Rime seed folder (run by resources/CMakeLists.txt with -DINPUTS=...).
# The folder is built beside its final place and swapped in whole, so an
# interrupted build never leaves a half-filled seed in the bundle.
include(${INPUTS})

set(staging ${destination}.partial)
file(REMOVE_RECURSE ${staging})
file(MAKE_DIRECTORY ${staging})
file(COPY ${seed_files} ${packaged_files} DESTINATION ${staging})

if(deployer)
  # rime_deployer compiles into <folder>/build; the engine takes those binaries as
  # they are when their recorded checksums still match the sources.
  file(REMOVE_RECURSE ${scratch})
  file(MAKE_DIRECTORY ${scratch})
  file(COPY ${seed_files} ${packaged_files} DESTINATION ${scratch})
  execute_process(
    COMMAND ${deployer} --build ${scratch} ${scratch} ${scratch}/build
    WORKING_DIRECTORY ${scratch}
    RESULT_VARIABLE status
    OUTPUT_FILE ${scratch}.log
    ERROR_FILE ${scratch}.log)
  if(NOT status EQUAL 0 OR NOT EXISTS ${scratch}/build/wanxiang.schema.yaml)
    message(FATAL_ERROR "rime_deployer could not compile the seed (see ${scratch}.log)")
  endif()
  file(GLOB binaries ${scratch}/build/*.bin)
  file(COPY ${binaries} DESTINATION ${staging}/build)
  file(REMOVE_RECURSE ${scratch})
endif()

file(REMOVE_RECURSE ${destination})
file(RENAME ${staging} ${destination})
