#!/usr/bin/python3
"""A screen reader's side of test_e2e_accessible: the game over AT-SPI.

    screenreader.py DEADLINE NAME...

Listens from before the game starts, so that the game finds a listener when
it first asks the registry and tells what happens from its first press on.
Once the game's push button "Click" is there it prints every top-level object
of the game, presses the button through its action, and prints what the game
tells through its notifications until each NAME has been told, or DEADLINE
seconds have gone. Exits 0 once all were told, 1 at the deadline.

Lines printed:
    listening
    object ROLE | NAME | DESCRIPTION | ACTIONS | CHILDREN
    pressed
    told ROLE | NAME
"""
import sys

import pyatspi
from gi.repository import GLib

GAME = "clickerinos"
deadline = float(sys.argv[1])
wanted = set(sys.argv[2:])
pressed = False


def say(line):
    print(line, flush=True)


def fresh(obj):
    # What the game says now, not what an earlier answer left in the cache.
    obj.clearCache()
    return obj


def describe(obj):
    obj = fresh(obj)
    try:
        action = obj.queryAction()
        actions = ",".join(action.getName(i) for i in range(action.nActions))
    except NotImplementedError:
        actions = ""
    children = ",".join(
        f"{child.getRoleName()}:{child.name}" for child in obj if child is not None
    )
    return f"{obj.getRoleName()} | {obj.name} | {obj.description} | {actions} | {children}"


def game():
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and fresh(app).name == GAME:
            return app
    return None


def told(event):
    source = event.source
    if not pressed or source.getRole() != pyatspi.ROLE_NOTIFICATION:
        return
    name = fresh(source).name
    say(f"told {source.getRoleName()} | {name}")
    wanted.discard(name)
    if not wanted:
        pyatspi.Registry.stop()


def press():
    global pressed
    app = game()
    if app is None:
        return True  # not yet: look again
    button = next((o for o in app if o is not None and fresh(o).name == "Click"), None)
    if button is None or button.getRole() != pyatspi.ROLE_PUSH_BUTTON:
        return True
    for obj in app:
        if obj is not None:
            say("object " + describe(obj))
    action = button.queryAction()
    pressed = True
    for i in range(action.nActions):
        if action.getName(i) == "Press":
            action.doAction(i)
            say("pressed")
    return False


def late():
    say("deadline; not told: " + ", ".join(sorted(wanted)))
    pyatspi.Registry.stop()
    return False


pyatspi.Registry.registerEventListener(
    told, "object:state-changed:showing", "object:property-change:accessible-name"
)
say("listening")
# Waits for the game's button by asking the registry again every 50 ms.
GLib.timeout_add(50, press)
GLib.timeout_add(int(deadline * 1000), late)
pyatspi.Registry.start()
sys.exit(0 if not wanted else 1)
