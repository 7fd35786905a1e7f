# `cmake --install BUILD --prefix P` lays out:
#   P/lib/sivo/Sivo.app, P/lib/sivo/SivoSettings.app   the two bundles (the seed data
#                                                      in Sivo.app's SharedSupport)
#   P/bin/Sivo, P/bin/SivoSettings                     links to the bundles' programs
#   P/share/applications, P/share/icons/hicolor        the settings program's desktop
#                                                      entry and icon
#   P/bin/sivo-*                                       the tools (they find the bundle
#                                                      in ../lib/sivo)
#   P/LIBDIR/rime-plugins/librime-proto.so             the engine plug-in
#   P/include/sivo/ProtoApi.h, P/share/sivo/capnp/     its API header and schemas
#   P/LIBDIR/pkgconfig/sivo-rime-proto.pc              for the plug-in's clients
# LIBDIR is the engine's own library folder relative to its prefix
# (lib/x86_64-linux-gnu on Debian). The default prefix is the engine's own (/usr on
# Debian), so the plug-in lands in the folder the engine loads plug-ins from; any
# other prefix keeps it under P (SIVO_INSTALL_PLUGINS_DIR overrides the folder).
# Every destination is relative: the prefix given at install time holds.

set(SIVO_INSTALL_BUNDLES lib/sivo)

install(TARGETS Sivo RUNTIME DESTINATION ${SIVO_INSTALL_BUNDLES}/Sivo.app/Contents/MacOS)
install(FILES ${SIVO_BUNDLE_DIR}/Info.plist DESTINATION ${SIVO_INSTALL_BUNDLES}/Sivo.app/Contents)
install(DIRECTORY ${SIVO_BUNDLE_DIR}/SharedSupport DESTINATION ${SIVO_INSTALL_BUNDLES}/Sivo.app/Contents)
install(TARGETS SivoSettings RUNTIME DESTINATION ${SIVO_INSTALL_BUNDLES}/SivoSettings.app/Contents/MacOS)
install(FILES ${SIVO_SETTINGS_BUNDLE_DIR}/Info.plist DESTINATION ${SIVO_INSTALL_BUNDLES}/SivoSettings.app/Contents)
foreach(program Sivo SivoSettings)
  install(CODE "
    set(bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
    file(MAKE_DIRECTORY \"\${bin}\")
    file(REMOVE \"\${bin}/${program}\")
    file(CREATE_LINK ../${SIVO_INSTALL_BUNDLES}/${program}.app/Contents/MacOS/${program} \"\${bin}/${program}\" SYMBOLIC)
    message(STATUS \"Installing: \${bin}/${program} -> ${program}.app\")")
endforeach()

# The settings program in the desktop's application list (freedesktop's desktop entry
# and icon theme folders, named by its bundle identifier).
install(FILES ${CMAKE_SOURCE_DIR}/resources/desktop/com.tolm.sivo.settings.desktop DESTINATION share/applications)
install(FILES ${CMAKE_SOURCE_DIR}/resources/desktop/com.tolm.sivo.settings.svg
        DESTINATION share/icons/hicolor/scalable/apps)

get_property(sivo_tools GLOBAL PROPERTY SIVO_TOOLS)
install(TARGETS ${sivo_tools} RUNTIME DESTINATION bin)

# The engine's library folder, relative to its prefix.
pkg_get_variable(SIVO_RIME_PREFIX rime prefix)
pkg_get_variable(SIVO_RIME_LIBDIR rime libdir)
pkg_get_variable(SIVO_RIME_PLUGINS_DIR rime pluginsdir)
file(RELATIVE_PATH SIVO_INSTALL_LIBDIR ${SIVO_RIME_PREFIX} ${SIVO_RIME_LIBDIR})
file(RELATIVE_PATH sivo_engine_plugins ${SIVO_RIME_PREFIX} ${SIVO_RIME_PLUGINS_DIR})
if(SIVO_INSTALL_LIBDIR MATCHES "^\\.\\." OR sivo_engine_plugins MATCHES "^\\.\\.")
  set(SIVO_INSTALL_LIBDIR lib)
  set(sivo_engine_plugins lib/rime-plugins)
endif()
set(SIVO_INSTALL_PLUGINS_DIR ${sivo_engine_plugins} CACHE STRING
    "Where the engine plug-in goes, relative to the install prefix (the engine's own folder by default)")
# Without a prefix of the user's choosing, install where the engine lives: under
# /usr/local the plug-in would lie where the engine never looks.
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX ${SIVO_RIME_PREFIX} CACHE PATH "Install prefix (the engine's by default)" FORCE)
endif()
message(STATUS "Engine plug-in folder: ${CMAKE_INSTALL_PREFIX}/${SIVO_INSTALL_PLUGINS_DIR} "
               "(the engine loads plug-ins from ${SIVO_RIME_PLUGINS_DIR})")

install(TARGETS rime-relay LIBRARY DESTINATION ${SIVO_INSTALL_PLUGINS_DIR})
install(FILES ${CMAKE_SOURCE_DIR}/engine-plugin/ProtoApi.h DESTINATION include/sivo)
install(FILES ${CMAKE_SOURCE_DIR}/engine-plugin/rime_proto.capnp ${CMAKE_SOURCE_DIR}/engine-plugin/rime_ipc.capnp
        DESTINATION share/sivo/capnp)

# The pkg-config file finds the prefix from where it lies, so it stays right for any
# prefix (and DESTDIR) the install is given.
set(pc_dir ${SIVO_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH SIVO_PC_TO_PREFIX /prefix/${pc_dir} /prefix)
set(SIVO_PC_PLUGINS_DIR ${SIVO_INSTALL_PLUGINS_DIR})
configure_file(${CMAKE_SOURCE_DIR}/engine-plugin/sivo-rime-proto.pc.in ${CMAKE_BINARY_DIR}/sivo-rime-proto.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/sivo-rime-proto.pc DESTINATION ${pc_dir})
