/*
 * Borrows Qt's X connection and looks up atoms by name, blocking until the server replies.
 */
#include "ui/xcb.h"

#include <QByteArray>
#include <QGuiApplication>

xcb_connection_t* xconnection() {
    // qGuiApp is null before the application object exists.
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t intern(xcb_connection_t* c, const QByteArray& name) {
    xcb_generic_error_t* error = nullptr;
    // The 0 is only_if_exists: a name the server doesn't know yet gets a new atom.
    const auto reply = answer(
        xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, static_cast<uint16_t>(name.size()), name.constData()), &error),
        error);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}
