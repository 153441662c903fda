#!/usr/bin/python3
"""Switch access's side of test_e2e_accessible: entries of the game's menu
chosen through AT-SPI, as a screen reader or switch access chooses them.

    choose.py DEADLINE GO NAME...

Prints "listening" once it listens; hears of the menu the game shows (a popup
is no child of the application: it is heard of as it shows). Started before
the game, so that the game knows of the listener from its start (it hears of
listeners registered later a moment after, and tells them nothing until
then). For each NAME in turn: once the file GO holds that NAME, runs the first
action of the entry so named in the menu shown last, prints "chose NAME" and
removes GO. Exits 0 once it has chosen every NAME, 1 when that was not done
within DEADLINE seconds.
"""
import os
import sys

import pyatspi
from gi.repository import GLib

deadline = float(sys.argv[1])
go = sys.argv[2]
names = sys.argv[3:]
entries = {}  # of the menu shown last, by name
ROLES = {pyatspi.ROLE_MENU_ITEM, pyatspi.ROLE_CHECK_MENU_ITEM}


def shown(event):
    menu = event.source
    if not event.detail1 or menu.getRole() not in {pyatspi.ROLE_POPUP_MENU, pyatspi.ROLE_MENU}:
        return
    menu.clearCache()
    entries.clear()
    for child in menu:
        if child is not None and child.getRole() in ROLES:
            child.clearCache()  # an entry's name changes as the button hides
            entries[child.name] = child
    print("shown", sorted(entries), file=sys.stderr, flush=True)


def choose():
    if not names:
        pyatspi.Registry.stop()
        return False
    try:
        with open(go) as f:
            asked = f.read()
    except FileNotFoundError:
        return True  # look again
    if asked != names[0] or names[0] not in entries:
        return True
    entries.pop(names[0]).queryAction().doAction(0)
    entries.clear()
    print(f"chose {names.pop(0)}", flush=True)
    os.remove(go)
    return True


def late():
    print(f"no entry {names[0]} shown" if names else "late", flush=True)
    pyatspi.Registry.stop()
    return False


pyatspi.Registry.registerEventListener(shown, "object:state-changed:showing")
GLib.idle_add(lambda: print("listening", flush=True) and False)
GLib.timeout_add(20, choose)
GLib.timeout_add(int(deadline * 1000), late)
pyatspi.Registry.start()
sys.exit(0 if not names else 1)
