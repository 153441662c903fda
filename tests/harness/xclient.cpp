/*
 * Asks an X server questions over one Xlib connection and copies each answer into plain values,
 * freeing Xlib's memory before returning. The constructor sets up Xlib's threading and error
 * handler for the whole process, then opens the connection. As that handler returns instead of
 * exiting, a failed request comes back as zero or null, which the methods turn into an empty or -1
 * answer. What gets no reply of its own, painting and sent messages, is followed by XSync, so the
 * server has handled it by the time the method returns.
 */
#include "harness/xclient.h"

#include "harness/waiting.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <iostream>
#include <mutex>
#include <stdexcept>

namespace {

// A window that goes between two requests about it makes the second fail:
// that is no failure of the test's (Xlib's own handler would end it).
int xerror(Display* display, XErrorEvent* e) {
    // BadMatch is also what XGetImage raises for a rectangle that reaches off the screen, so
    // grab() meets it in ordinary use.
    if (e->error_code != BadWindow && e->error_code != BadDrawable && e->error_code != BadMatch) {
        char text[256];
        XGetErrorText(display, e->error_code, text, sizeof text);
        std::cerr << "harness: X error: " << text << std::endl;
    }
    return 0;
}

// The shift of the lowest bit of mask, and the channel it selects, 0 to 255.
int channel(unsigned long pixel, unsigned long mask) {
    // A zero mask would never show a low bit, and the loop below would not end.
    if (!mask) return 0;
    int shift = 0;
    while (!(mask & 1)) {
        mask >>= 1;
        ++shift;
    }
    // Scales to 0..255 whatever the mask's width: five bits holding 16 give 16 * 255 / 31 = 131,
    // and a full 31 gives 255.
    return static_cast<int>(((pixel >> shift) & mask) * 255 / mask);
}

Rgb colourof(XImage* image, int x, int y) {
    const unsigned long p = XGetPixel(image, x, y);
    return {channel(p, image->red_mask), channel(p, image->green_mask),
            channel(p, image->blue_mask)};
}

}  // namespace

XClient::XClient(const std::string& display, std::chrono::milliseconds timeout) : name_(display) {
    // Before any other call of Xlib's: the window watch's connection lives on
    // a thread of its own.
    static std::once_flag once;
    // Both settings belong to the process, not to a connection, so later clients skip them.
    std::call_once(once, [] {
        XInitThreads();
        XSetErrorHandler(xerror);
    });
    // XOpenDisplay gives null while the server is not listening yet, hence the retries; the last
    // attempt's result stays in display_.
    eventually([&] { return (display_ = XOpenDisplay(display.c_str())) != nullptr; }, timeout);
    if (!display_) throw std::runtime_error("cannot open display " + display);
    netname_ = atom("_NET_WM_NAME");
}

XClient::~XClient() {
    if (display_) XCloseDisplay(display_);
}

XClient::Id XClient::root() const { return DefaultRootWindow(display_); }

XClient::Id XClient::atom(const std::string& name) const {
    // False has the server create an atom it does not know yet, so a name that no program has used
    // still gets an id.
    return XInternAtom(display_, name.c_str(), False);
}

std::string XClient::atomname(Id atom) const {
    char* name = XGetAtomName(display_, atom);
    if (!name) return {};
    std::string text = name;
    XFree(name);
    return text;
}

Rgb XClient::pixel(int x, int y) const {
    const Picture one = grab({x, y, 1, 1});
    // Channels read from the screen run from 0 to 255, so -1 cannot be mistaken for a colour.
    return one.pixels.empty() ? Rgb{-1, -1, -1} : one.pixels.front();
}

Picture XClient::grab(const Rect& r) const {
    // A negative size would become a huge one in the casts to unsigned below.
    if (r.w <= 0 || r.h <= 0) return {};
    XImage* image = XGetImage(display_, root(), r.x, r.y, static_cast<unsigned>(r.w),
                              static_cast<unsigned>(r.h), AllPlanes, ZPixmap);
    if (!image) return {};
    Picture picture{r, {}};
    picture.pixels.reserve(std::size_t(r.w * r.h));
    // Row by row from the top: the pixel at (x, y) within r is at index y * r.w + x.
    for (int y = 0; y < r.h; ++y)
        for (int x = 0; x < r.w; ++x) picture.pixels.push_back(colourof(image, x, y));
    XDestroyImage(image);
    return picture;
}

Rect XClient::geometry(Id window) const {
    XWindowAttributes a;
    Window child;
    int x = 0, y = 0;
    // A window's origin lies inside its border, so the outer corner is at minus the border's
    // width: with a border of 2 and contents at (102, 52), the answer is (100, 50). The size
    // returned leaves the border out. The order matters, as a.root is set only once the first call
    // succeeds.
    if (!XGetWindowAttributes(display_, window, &a) ||
        !XTranslateCoordinates(display_, window, a.root, -a.border_width, -a.border_width, &x, &y,
                               &child))
        return {-1, -1, -1, -1};
    return {x, y, a.width, a.height};
}

std::string XClient::title(Id window) const {
    for (const Atom name : {Atom(netname_), Atom(XA_WM_NAME)}) {
        Atom type;
        int format;
        unsigned long n, after;
        unsigned char* data = nullptr;
        // A missing property still counts as Success, with no data. The length is in 32-bit units,
        // so at most 4096 bytes of a title are read.
        if (XGetWindowProperty(display_, window, name, 0, 1024, False, AnyPropertyType, &type,
                               &format, &n, &after, &data) == Success &&
            data) {
            std::string text(reinterpret_cast<char*>(data), format == 8 ? n : 0);
            XFree(data);
            // An empty _NET_WM_NAME falls through to WM_NAME just as a missing one does.
            if (!text.empty()) return text;
        }
    }
    return {};
}

bool XClient::viewable(Id window) const {
    XWindowAttributes a;
    return XGetWindowAttributes(display_, window, &a) && a.map_state == IsViewable;
}

std::vector<XClient::Id> XClient::children(Id window) const {
    Window root, parent, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(display_, window, &root, &parent, &children, &n)) return {};
    std::vector<Id> ids(children, children + n);
    if (children) XFree(children);
    return ids;
}

std::vector<XClient::Id> XClient::property(Id window, const std::string& name) const {
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_, window, atom(name), 0, 4096, False, AnyPropertyType, &type,
                           &format, &n, &after, &data) != Success ||
        !data)
        return {};
    std::vector<Id> items;
    // Xlib hands 32-bit items over as longs.
    if (format == 32) {
        // Where long has 64 bits each item takes eight bytes, so the data must be stepped through
        // as longs. Properties of 8-bit or 16-bit items leave the list empty.
        const auto* longs = reinterpret_cast<const unsigned long*>(data);
        items.assign(longs, longs + n);
    }
    XFree(data);
    return items;
}

void XClient::paintroot(const Rgb& colour) const {
    // Packs red, green and blue into one byte each, {51, 102, 153} becoming 0x336699; each channel
    // must be within 0 to 255 or it spills into its neighbour.
    const unsigned long pixel = (static_cast<unsigned long>(colour.r) << 16) |
                                (static_cast<unsigned long>(colour.g) << 8) |
                                static_cast<unsigned long>(colour.b);
    XSetWindowBackground(display_, root(), pixel);
    // Setting the background repaints nothing by itself; the clear makes it show.
    XClearWindow(display_, root());
    XSync(display_, False);
}

XClient::Id XClient::underpointer() const {
    Window root, child = 0;
    int rx, ry, wx, wy;
    unsigned int mask;
    XQueryPointer(display_, DefaultRootWindow(display_), &root, &child, &rx, &ry, &wx, &wy, &mask);
    return child;
}

namespace {

void sendprotocol(Display* display, Window window, Atom protocol, long second, long third) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(protocol);
    e.xclient.data.l[1] = second;
    e.xclient.data.l[2] = third;
    // With an empty event mask the event goes to the client that created the window, whatever
    // events it selected.
    XSendEvent(display, window, False, NoEventMask, &e);
    XSync(display, False);
}

}  // namespace

void XClient::ping(Id window, long stamp) const {
    sendprotocol(display_, window, atom("_NET_WM_PING"), stamp, static_cast<long>(window));
}

void XClient::close(Id window) const {
    sendprotocol(display_, window, atom("WM_DELETE_WINDOW"), CurrentTime, 0);
}

// False keeps the events already queued, for code that reads them through handle().
void XClient::sync() const { XSync(display_, False); }
