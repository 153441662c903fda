# The Debian package (tools/package-deb.sh): the game where Debian keeps games, a launcher that
# runs it in a folder of the player's own, a menu entry with icons, and AppStream metainfo.
# Only a native Linux build makes it; CLICKERINOS_PACKAGING tells the tests whether it did.
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux" OR CMAKE_CROSSCOMPILING)
  set(CLICKERINOS_PACKAGING OFF)
  return()
endif()
set(CLICKERINOS_PACKAGING ON)

include(GNUInstallDirs)

include(${CMAKE_CURRENT_LIST_DIR}/identity.cmake)

# Debian's places for a game: the command players type in games/ (on their PATH); the program
# that the command starts, which is not for running directly, in a folder of its own under
# libexec/ (lintian asks for libexec/ rather than lib/ now); and the data it ships, the same on
# every architecture, under share/games/.
set(CLICKERINOS_COMMANDDIR games)
set(CLICKERINOS_PROGRAMDIR ${CMAKE_INSTALL_LIBEXECDIR}/clickerinos)
set(CLICKERINOS_DATADIR ${CMAKE_INSTALL_DATADIR}/games/clickerinos)
set(CLICKERINOS_INSTALLED_LAUNCHER ${CMAKE_INSTALL_PREFIX}/${CLICKERINOS_COMMANDDIR}/clickerinos)
set(CLICKERINOS_INSTALLED_GAME ${CMAKE_INSTALL_PREFIX}/${CLICKERINOS_PROGRAMDIR}/clickerinos)
set(CLICKERINOS_INSTALLED_INTERNAL ${CMAKE_INSTALL_PREFIX}/${CLICKERINOS_DATADIR}/_internal)
# The installed game starts at login through its launcher, as from the menu.
target_compile_definitions(ui PRIVATE CLICKERINOS_INSTALLED_GAME="${CLICKERINOS_INSTALLED_GAME}"
  CLICKERINOS_INSTALLED_LAUNCHER="${CLICKERINOS_INSTALLED_LAUNCHER}")

set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
execute_process(COMMAND date -u -R -d ${CLICKERINOS_RELEASE_DATE}
                OUTPUT_VARIABLE CLICKERINOS_RELEASE_TIME OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)

set(packaging ${CMAKE_BINARY_DIR}/packaging)
configure_file(packaging/clickerinos.in ${packaging}/clickerinos @ONLY)
configure_file(packaging/changelog.Debian.in ${packaging}/changelog.Debian @ONLY)
configure_file(packaging/copyright.in ${packaging}/copyright @ONLY)
configure_file(packaging/clickerinos.desktop.in ${packaging}/${CLICKERINOS_APP_ID}.desktop @ONLY)
configure_file(packaging/clickerinos.metainfo.xml.in
               ${packaging}/${CLICKERINOS_APP_ID}.metainfo.xml @ONLY)

# The menu icons, drawn from the button image (images/), and the manual page and changelog,
# compressed as Debian wants.
set(CLICKERINOS_ICON_SIZES 16 22 24 32 48 64 128 192 256)
set(CLICKERINOS_ICONS ${packaging}/icons)
set(icons)
foreach(size IN LISTS CLICKERINOS_ICON_SIZES)
  list(APPEND icons ${CLICKERINOS_ICONS}/${size}x${size}/apps/clickerinos.png)
endforeach()
add_custom_command(OUTPUT ${icons}
  COMMAND drawimages --icons ${CMAKE_SOURCE_DIR}/_internal/button.png ${CLICKERINOS_ICONS}
          ${CLICKERINOS_ICON_SIZES}
  DEPENDS drawimages ${CMAKE_SOURCE_DIR}/_internal/button.png
  COMMENT "Drawing the menu icons")
set(compressed)
foreach(file ${CMAKE_SOURCE_DIR}/packaging/clickerinos.6 ${packaging}/changelog.Debian)
  get_filename_component(name ${file} NAME)
  add_custom_command(OUTPUT ${packaging}/${name}.gz
    COMMAND gzip -9n -c ${file} > ${packaging}/${name}.gz
    DEPENDS ${file}
    COMMENT "Compressing ${name}")
  list(APPEND compressed ${packaging}/${name}.gz)
endforeach()
add_custom_target(packagefiles ALL DEPENDS ${icons} ${compressed})

install(TARGETS clickerinos RUNTIME DESTINATION ${CLICKERINOS_PROGRAMDIR})
install(PROGRAMS ${packaging}/clickerinos DESTINATION ${CLICKERINOS_COMMANDDIR})
install(FILES _internal/button.png _internal/reset.png _internal/internalorgans.json
        DESTINATION ${CLICKERINOS_DATADIR}/_internal)
install(FILES ${packaging}/${CLICKERINOS_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${packaging}/${CLICKERINOS_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(DIRECTORY ${CLICKERINOS_ICONS}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
install(FILES ${packaging}/clickerinos.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES ${packaging}/changelog.Debian.gz ${packaging}/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES packaging/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME clickerinos)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME clickerinos)
set(CPACK_PACKAGE_VENDOR "${CLICKERINOS_DEVELOPER}")
set(CPACK_PACKAGE_CONTACT "${CLICKERINOS_MAINTAINER}")
set(CPACK_PACKAGE_HOMEPAGE_URL "${CLICKERINOS_HOMEPAGE}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "clicking game with a button that floats over the desktop")
set(CPACK_PACKAGE_DESCRIPTION "\
A round button floats in the middle of the screen, always on top, with
everything around it see-through and click-through. Every press earns clicks
and pops up the new total; clicks also trickle in every 1.1 seconds, and once
at start-up for the time the game was closed. A shop sells three upgrades, and
Vuruze, the guide, has a few things to tell you as you go.

The menu entry and the clickerinos command keep each player's game in
~/.local/share/clickerinos.")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})  # where the launcher looks
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt loads its platform plugins at run time, out of dpkg-shlibdeps' sight; without the X11 one
# the game opens no window.
set(CPACK_DEBIAN_PACKAGE_DEPENDS qt6-qpa-plugins)
# The key shapes use Qt's private API, which may change with any release of Qt: the game needs
# the very Qt it was built with. Debian's Qt names that in a virtual package, which its own Gui
# library asks for as the game must (qt6-base-abi (= 6.4.2) on Debian 12, qt6-base-private-abi
# (= 6.8.2) on 13): the same dependency, read from the package that holds that library here.
get_target_property(qtgui Qt6::Gui LOCATION)
file(REAL_PATH ${qtgui} qtgui)
execute_process(COMMAND dpkg-query -S ${qtgui} OUTPUT_VARIABLE qtguipackage
                OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
if(NOT failed)
  string(REGEX REPLACE ":.*" "" qtguipackage "${qtguipackage}")
  execute_process(COMMAND dpkg-query -W -f=\${Depends} ${qtguipackage}
                  OUTPUT_VARIABLE qtguidepends COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX MATCH "qt6-base[-a-z]*-abi \\(= [^)]+\\)" qtabi "${qtguidepends}")
endif()
if(qtabi)
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", ${qtabi}")
else()
  message(STATUS "No Debian package of Qt holds ${qtgui}: the package asks for no Qt ABI")
endif()
include(CPack)
