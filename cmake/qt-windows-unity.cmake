# Read by the Qt for Windows build (tools/lib/qt-windows.sh, as CMAKE_PROJECT_INCLUDE) after Qt's
# first project(): once Qt has made its targets, the ones listed here are compiled as unity builds,
# 16 of their sources to a file (the same headers read once for 16 sources rather than 16 times).
# HarfBuzz is made to be built so (its own harfbuzz.cc includes every source of it): a seventh of
# Qt's build, it then takes a third of the time. Core, Gui, Widgets and the Windows platform plugin
# compiled so too took the whole build to less than half its processor time, and drew the game the
# same to the pixel, but the game built against them ended with SIGSEGV or hung after a quit whose
# last save had failed, 2 times in 20 on a busy machine (never in 22 without): they stay out until
# that is understood. The sources listed apart below are those of Qt 6.4 that clash with another of
# their library's in one file (a macro, a static function or a type of the same name), compiled on
# their own when their library is listed. A Qt without such a list is built without unity builds.
if(DEFINED _clickerinos_unity)
  return()
endif()
set(_clickerinos_unity ON)

set(_clickerinos_unity_targets BundledHarfbuzz)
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
    if(NOT target IN_LIST _clickerinos_unity_targets)
      continue()
    endif()
    if(NOT EXISTS ${CMAKE_SOURCE_DIR}/src/${source})
      message(FATAL_ERROR "${source}, to be compiled apart, is not in Qt's source")
    endif()
    set_source_files_properties(${CMAKE_SOURCE_DIR}/src/${source} TARGET_DIRECTORY ${target}
                                PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _clickerinos_unity_build)
