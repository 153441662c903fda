#!/usr/bin/python3
"""Switch access's side of test_e2e_accessible: an entry of the game's menu
chosen through AT-SPI, as a screen reader or switch access chooses it.

    choose.py DEADLINE NAME GO

Prints "listening" once it listens; hears of the menu the game shows (a popup
is no child of the application: it is heard of as it shows), and once the file
GO is there, runs the first action of its entry named NAME and prints "chose
NAME". Exits 0 once it has, 1 when that was not done within DEADLINE seconds.
"""
import os
import sys

import pyatspi
from gi.repository import GLib

deadline = float(sys.argv[1])
name = sys.argv[2]
go = sys.argv[3]
chosen = False
entry = None
ENTRIES = {pyatspi.ROLE_MENU_ITEM, pyatspi.ROLE_CHECK_MENU_ITEM}


def shown(event):
    global entry
    menu = event.source
    if not event.detail1 or menu.getRole() not in {pyatspi.ROLE_POPUP_MENU, pyatspi.ROLE_MENU}:
        return
    menu.clearCache()
    for child in menu:
        if child is not None and child.getRole() in ENTRIES and child.name == name:
            entry = child


def choose():
    global chosen
    if entry is None or not os.path.exists(go):
        return True  # look again
    entry.queryAction().doAction(0)
    chosen = True
    print(f"chose {name}", flush=True)
    pyatspi.Registry.stop()
    return False


def late():
    print(f"no entry {name} shown", flush=True)
    pyatspi.Registry.stop()
    return False


pyatspi.Registry.registerEventListener(shown, "object:state-changed:showing")
GLib.idle_add(lambda: print("listening", flush=True) and False)
GLib.timeout_add(20, choose)
GLib.timeout_add(int(deadline * 1000), late)
pyatspi.Registry.start()
sys.exit(0 if chosen else 1)
