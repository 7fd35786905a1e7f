# Assembles the Rime seed folder (run by resources/CMakeLists.txt with -DINPUTS=...).
# The folder is built beside its final place and swapped in whole, so an
# interrupted build never leaves a half-filled seed in the bundle.
include(${INPUTS})

set(staging ${destination}.partial)
file(REMOVE_RECURSE ${staging})
file(MAKE_DIRECTORY ${staging})
file(COPY ${seed_files} ${packaged_files} DESTINATION ${staging})

if(deployer)
  # Deployed in the staging folder as a first start would deploy it: the compiled
  # configuration and binaries land beside the sources, dated to match them. In a
  # sanitizer build the engine's process-long state is no leak to fail the build on.
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 ${deployer} ${staging}
    RESULT_VARIABLE status
    OUTPUT_FILE ${scratch}.log
    ERROR_FILE ${scratch}.log)
  if(NOT status EQUAL 0 OR NOT EXISTS ${staging}/build/wanxiang.schema.yaml)
    message(FATAL_ERROR "sivo-rime-deploy could not deploy the seed (see ${scratch}.log)")
  endif()
endif()

file(REMOVE_RECURSE ${destination})
file(RENAME ${staging} ${destination})
