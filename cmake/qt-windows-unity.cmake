# Read by the Qt for Windows build (tools/qt-windows.sh, as CMAKE_PROJECT_INCLUDE) after Qt's
# first project(): once Qt has made its targets, its largest ones are compiled as unity builds,
# 16 of their sources to a file, which takes more than half off the build's processor time (the
# same headers, Qt's own and Windows', are read once for 16 sources rather than 16 times).
# HarfBuzz is made to be built so (its own harfbuzz.cc includes every source of it). Qt 6.4's own
# sources were not all written for it: the ones below clash with another source of their
# target's when compiled in the same file (a macro, a static function or a type of the same
# name), and are compiled on their own, as ever. The list is Qt 6.4.2's; a Qt without a list here
# is built without unity builds.
if(DEFINED _clickerinos_unity)
  return()
endif()
set(_clickerinos_unity ON)

set(_clickerinos_unity_targets BundledHarfbuzz Core Gui Widgets QWindowsIntegrationPlugin)
set(_clickerinos_unity_apart_6.4.2
    Core:corelib/global/qlogging.cpp
    Core:corelib/global/qrandom.cpp
    Core:corelib/io/qbuffer.cpp
    Core:corelib/io/qurlquery.cpp
    Core:corelib/io/qurlrecode.cpp
    Core:corelib/kernel/qmetaobjectbuilder.cpp
    Core:corelib/serialization/qcborstreamwriter.cpp
    Core:corelib/text/qbytearraymatcher.cpp
    Core:corelib/text/qstring.cpp
    Core:corelib/text/qunicodetools.cpp
    Core:corelib/time/qjalalicalendar.cpp
    Gui:gui/image/qpixmapcache.cpp
    Gui:gui/kernel/qplatformintegrationfactory.cpp
    Gui:gui/kernel/qplatformthemefactory.cpp
    Gui:gui/kernel/qwindowsysteminterface.cpp
    Gui:gui/text/windows/qwindowsfontengine.cpp
    Gui:gui/util/qpkmhandler.cpp
    QWindowsIntegrationPlugin:plugins/platforms/windows/qwindowsmenu.cpp
    QWindowsIntegrationPlugin:plugins/platforms/windows/qwindowspointerhandler.cpp)

function(_clickerinos_unity_build)
  set(apart _clickerinos_unity_apart_${PROJECT_VERSION})
  if(NOT DEFINED ${apart})
    message(STATUS "Qt ${PROJECT_VERSION}: no list of the sources to compile apart, no unity builds")
    return()
  endif()
  foreach(target IN LISTS _clickerinos_unity_targets)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 16)
  endforeach()
  foreach(entry IN LISTS ${apart})
    string(REPLACE ":" ";" entry "${entry}")
    list(GET entry 0 target)
    list(GET entry 1 source)
    if(NOT EXISTS ${CMAKE_SOURCE_DIR}/src/${source})
      message(FATAL_ERROR "${source}, to be compiled apart, is not in Qt's source")
    endif()
    set_source_files_properties(${CMAKE_SOURCE_DIR}/src/${source} TARGET_DIRECTORY ${target}
                                PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _clickerinos_unity_build)
