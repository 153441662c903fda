#pragma once

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

class QByteArray;

// What the game's X code (platform_xcb.cpp, fullscreen_x11.cpp,
// trayicon_qt.cpp) says to the X server with, over Qt's own connection.

// Qt's connection to the X server; none where the application is on no X
// server (offscreen, say).
xcb_connection_t* xconnection();

// A reply of the X server, freed with it; nothing when the request failed (a
// window gone meanwhile), the error taken here rather than told by Qt.
template <typename T>
std::unique_ptr<T, decltype(&std::free)> answer(T* reply, xcb_generic_error_t* error) {
    std::free(error);
    return {reply, &std::free};
}

// The atom named name; XCB_ATOM_NONE where the server gives none.
xcb_atom_t intern(xcb_connection_t* c, const QByteArray& name);
