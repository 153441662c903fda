# What Windows shows of the program: its icon (in Explorer, on the task bar, in Alt+Tab), its
# version information (Properties, Details) and its application manifest, compiled into
# clickerinos.exe as resources. The icon is drawn from the button image, as the Debian package's
# menu icons are (images/icons.cpp): by drawimages built for this machine, or, in a cross build,
# for the build machine (CLICKERINOS_HOST_DRAWIMAGES, which tools/build-windows.sh builds).
if(NOT WIN32)
  return()
endif()
include(${CMAKE_CURRENT_LIST_DIR}/identity.cmake)
enable_language(RC)

if(CMAKE_CROSSCOMPILING)
  set(CLICKERINOS_HOST_DRAWIMAGES "" CACHE FILEPATH
      "drawimages (images/) built for the build machine, to draw the program's icon")
  if(NOT EXISTS "${CLICKERINOS_HOST_DRAWIMAGES}")
    message(FATAL_ERROR "A cross build for Windows draws the program's icon with drawimages "
                        "built for the build machine: set CLICKERINOS_HOST_DRAWIMAGES to it "
                        "(tools/build-windows.sh does)")
  endif()
  set(drawimages ${CLICKERINOS_HOST_DRAWIMAGES})
else()
  set(drawimages drawimages)
endif()

# The sizes Windows asks a program's icon for; 256 is kept as PNG.
set(CLICKERINOS_WINDOWS_ICON_SIZES 16 24 32 48 256)
set(resources ${CMAKE_BINARY_DIR}/windows)
set(CLICKERINOS_WINDOWS_ICON ${resources}/clickerinos.ico)
add_custom_command(OUTPUT ${CLICKERINOS_WINDOWS_ICON}
  COMMAND ${drawimages} --ico ${CMAKE_SOURCE_DIR}/_internal/button.png ${CLICKERINOS_WINDOWS_ICON}
          ${CLICKERINOS_WINDOWS_ICON_SIZES}
  DEPENDS ${drawimages} ${CMAKE_SOURCE_DIR}/_internal/button.png
  COMMENT "Drawing the program's icon")

# The version as Windows numbers it: four numbers, the last 0.
set(CLICKERINOS_VERSION_COMMAS
    "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
set(CLICKERINOS_WINDOWS_MANIFEST ${CMAKE_SOURCE_DIR}/packaging/windows/clickerinos.manifest)
configure_file(${CMAKE_SOURCE_DIR}/packaging/windows/clickerinos.rc.in ${resources}/clickerinos.rc
               @ONLY)
target_sources(clickerinos PRIVATE ${resources}/clickerinos.rc)
# No link time in the PE header: the same source makes the same program whenever it is linked,
# whether SOURCE_DATE_EPOCH is set (tools/release.sh sets it) or not.
target_link_options(clickerinos PRIVATE -Wl,--no-insert-timestamp)
set_source_files_properties(${resources}/clickerinos.rc PROPERTIES
  OBJECT_DEPENDS "${CLICKERINOS_WINDOWS_ICON};${CLICKERINOS_WINDOWS_MANIFEST}")

# The same for the installer (packaging/windows/clickerinos.nsi).
configure_file(${CMAKE_SOURCE_DIR}/packaging/windows/clickerinos.nsh.in ${resources}/clickerinos.nsh
               @ONLY)
