# The direction of dependencies is enforced by the include folders: a library that
# includes the header of a library it does not link cannot compile. These tests
# build small files against one library's include folders and expect the wrong-way
# ones to fail (and an allowed one to build, so a failure means what it says).
if(NOT SIVO_BUILD_TESTS)
  return()
endif()

set(sivo_layout_dir ${CMAKE_BINARY_DIR}/layout-checks)
function(sivo_layout_check name library header expect)
  set(source ${sivo_layout_dir}/${name}.cpp)
  file(WRITE ${source} "#include \"${header}\"\n")
  add_library(layout_check_${name} OBJECT EXCLUDE_FROM_ALL ${source})
  target_link_libraries(layout_check_${name} PRIVATE ${library})
  add_test(NAME Layout.${name}
           COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target layout_check_${name})
  if(expect STREQUAL "refused")
    set_tests_properties(Layout.${name} PROPERTIES WILL_FAIL TRUE)
  endif()
  # Two builds must not run in one build folder at once.
  set_tests_properties(Layout.${name} PROPERTIES RESOURCE_LOCK sivo-build-tree)
endfunction()

sivo_layout_check(InputMayUseChrome sivo_shell_input shell/chrome/StatusChipPanel.h allowed)
sivo_layout_check(ChromeMayNotUseInput sivo_shell_chrome shell/input/SivoInputController.h refused)
sivo_layout_check(CandidateMayNotUsePorts sivo_shell_candidate shell/ports/VoiceInputCoordinator.h refused)
sivo_layout_check(CoreMayNotUseGraphics sivo_core_prefs platform/graphics/Canvas.h refused)
sivo_layout_check(PlatformBaseMayNotUseNet sivo_platform_base platform/net/HttpTransport.h refused)
sivo_layout_check(EngineMayNotUseCore sivo_engine core/prefs/PreferencesStore.h refused)
sivo_layout_check(CloudMayNotUseShell sivo_cloud shell/chrome/SivoTheme.h refused)
sivo_layout_check(StageMayUseDotMatrix sivo_shell_stage shell/dotmatrix/LedStrip.h allowed)
sivo_layout_check(DotMatrixMayNotUseStage sivo_shell_dotmatrix shell/stage/StageConstants.h refused)
sivo_layout_check(DotMatrixMayNotUseChrome sivo_shell_dotmatrix shell/chrome/SivoTheme.h refused)
sivo_layout_check(UiMayNotUseStage sivo_platform_ui shell/stage/VoiceExcludedAppsRow.h refused)

# The model's tests load no drawing, network or audio library.
set(sivo_heavy_libraries "lib(cairo|pango[a-z0-9]*|curl|avformat|avcodec|avutil|swresample|pulse|sndfile)[^ ]*")
set(sivo_core_test_programs)
foreach(library sivo_core_prefs sivo_core_engineconfig sivo_core_keys sivo_core_transform sivo_core_learning sivo_core_meeting)
  list(APPEND sivo_core_test_programs $<TARGET_FILE:${library}_tests>)
endforeach()
add_test(NAME Layout.CoreTestsLoadNoDrawingNetworkOrAudio
         COMMAND ${CMAKE_COMMAND} "-DPROGRAMS=${sivo_core_test_programs}" "-DFORBIDDEN=${sivo_heavy_libraries}"
                 -P ${CMAKE_SOURCE_DIR}/cmake/CheckLinkedLibraries.cmake)

# The programs carry no test server.
add_test(NAME Layout.ProgramsLoadNoTestServer
         COMMAND ${CMAKE_COMMAND} "-DPROGRAMS=$<TARGET_FILE:Sivo>;$<TARGET_FILE:SivoSettings>"
                 "-DFORBIDDEN=libcpp-httplib[^ ]*" -P ${CMAKE_SOURCE_DIR}/cmake/CheckLinkedLibraries.cmake)

# Only the composition roots (shell/app) and the backends' own folders install a
# shared service or make an in-process stand-in.
add_test(NAME Layout.BackendsAreChosenByTheCompositionRoots
         COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -P ${CMAKE_SOURCE_DIR}/cmake/CheckBackendChoices.cmake)
