#!/usr/bin/python3
"""A desktop's StatusNotifierItem tray for test_e2e_desktop, on the session bus.

    statusnotifier.py

Is the watcher (org.kde.StatusNotifierWatcher) and says it has a host from the
start, as a panel that shows such icons does. Lines printed:
    watching                once it holds the watcher's name
    item SERVICE            for each item that registers
    tooltip TITLE           that item's tool tip, read back from it
Runs until it is ended.
"""
from gi.repository import Gio, GLib

NAME = "org.kde.StatusNotifierWatcher"
PATH = "/StatusNotifierWatcher"
INTERFACE = """<node><interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
  <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
  <signal name="StatusNotifierHostRegistered"/>
</interface></node>"""
items = []


def say(line):
    print(line, flush=True)


def tooltip(bus, service):
    # As a host shows it: the title of (icon name, icon pixmaps, title, text).
    reply = bus.call_sync(service, "/StatusNotifierItem", "org.freedesktop.DBus.Properties",
                          "Get", GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", "ToolTip")),
                          None, Gio.DBusCallFlags.NONE, 10000, None)
    say(f"tooltip {reply.unpack()[0][2]}")
    return False


def called(bus, sender, path, interface, method, args, invocation):
    invocation.return_value(None)
    if method != "RegisterStatusNotifierItem":
        return
    service = args.unpack()[0]
    # An item may give its path alone: its service is then the caller.
    if service.startswith("/"):
        service = sender
    items.append(service)
    bus.emit_signal(None, PATH, NAME, "StatusNotifierItemRegistered",
                    GLib.Variant("(s)", (service,)))
    say(f"item {service}")
    GLib.idle_add(tooltip, bus, service)


def read(bus, sender, path, interface, name):
    return {
        "RegisteredStatusNotifierItems": GLib.Variant("as", items),
        "IsStatusNotifierHostRegistered": GLib.Variant("b", True),
        "ProtocolVersion": GLib.Variant("i", 0),
    }[name]


def acquired(bus, name):
    info = Gio.DBusNodeInfo.new_for_xml(INTERFACE).interfaces[0]
    bus.register_object(PATH, info, called, read, None)


Gio.bus_own_name(Gio.BusType.SESSION, NAME, Gio.BusNameOwnerFlags.NONE, acquired,
                 lambda bus, name: say("watching"), lambda bus, name: say("lost"))
GLib.MainLoop().run()
