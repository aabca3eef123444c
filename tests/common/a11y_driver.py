#!/usr/bin/python3
"""Drives a running Qt program through the accessibility bus.

Run it under Debian's own python3 (python3-pyatspi) with the program's
DISPLAY and DBUS_SESSION_BUS_ADDRESS. It reads a JSON list of steps on
standard input and carries them out in order; each step finds one widget of
the application by its accessible name and, optionally, its role, waiting
until it shows:

  {"op": "wait",  "name": "To Vector", "role": "push button", "timeout": 60}
  {"op": "press", "name": "New"}                   # the widget's first action,
                                                   # or one named by "action",
                                                   # once it is enabled
  {"op": "read",  "name": "30", "role": "combo box"}  # prints what it found
  {"op": "gone",  "name": "Preparing Job"}         # waits until none shows
  {"op": "states", "name": "To Vector", "has": ["enabled"], "lacks": ["checked"]}
  {"op": "count", "role": "push button", "equals": 3}
  {"op": "key", "keys": "ctrl+a", "window": "Inkvane v6.0.0"}
  {"op": "dump"}                                   # every showing widget, to
                                                   # find names while writing a test
  {"op": "bus"}                                    # starts the accessibility bus
                                                   # (needs no application)

A "key" step sends keys through xdotool, after focusing the window of that
title when one is given (without a window manager nothing else focuses it).

Qt 5 puts no popup window (menus, pop-up panels) on the bus: reach their
commands by keys. A combo box is named by the text it shows. "name" matches
the accessible name exactly; "match": "prefix" or "contains" loosens that.
Widgets inside hidden panels are never found, except with "showing": false.
Every step prints one JSON line on standard output; the first step that
fails prints its reason on standard error and ends the run with exit code 1.
Code 2 means the input or the bus could not be used.
"""

import json
import re
import subprocess
import sys
import time

try:
    import pyatspi
except ImportError as error:  # pragma: no cover - reported to the caller
    sys.stderr.write("python3-pyatspi is missing (%s): run scripts/install-deps.sh\n" % error)
    sys.exit(2)

POLL_SECONDS = 0.1
# How long one call on the bus waits for the program's answer. The library's
# own limit (under a second) is shorter than a busy program's answers take;
# every step keeps its own time-out on top.
CALL_TIMEOUT_MS = 30000
STARTUP_GRACE_MS = 60000


def safe(call, default=None):
    try:
        return call()
    except Exception:  # a widget may go away while it is being read
        return default


def state_names(node):
    states = safe(lambda: node.getState().getStates(), []) or []
    return sorted(pyatspi.stateToString(s).replace("_", " ") for s in states)


def is_showing(node):
    return safe(lambda: node.getState().contains(pyatspi.STATE_SHOWING), False)


def role_name(node):
    return safe(node.getRoleName, "") or ""


def name_of(node):
    return safe(lambda: node.name, "") or ""


def name_matches(actual, wanted, how):
    if wanted is None:
        return True
    if how == "prefix":
        return actual.startswith(wanted)
    if how == "contains":
        return wanted in actual
    return actual == wanted


def find_application(app_name):
    desktop = pyatspi.Registry.getDesktop(0)
    for index in range(safe(lambda: desktop.childCount, 0) or 0):
        app = safe(lambda: desktop.getChildAtIndex(index))
        if app is not None and name_of(app) == app_name:
            return app
    return None


def walk(node, want_showing, depth=0):
    """Yields the node's descendants; hidden subtrees are skipped when only
    showing widgets are wanted, which keeps the walk short."""
    count = safe(lambda: node.childCount, 0) or 0
    for index in range(count):
        child = safe(lambda: node.getChildAtIndex(index))
        if child is None:
            continue
        if want_showing and depth > 0 and not is_showing(child):
            continue
        yield child
        if depth < 64:
            yield from walk(child, want_showing, depth + 1)


def matches(node, step):
    if not name_matches(name_of(node), step.get("name"), step.get("match", "exact")):
        return False
    role = step.get("role")
    if role is not None and role_name(node) != role:
        return False
    if step.get("showing", True) and not is_showing(node):
        return False
    return True


def find_all(app, step):
    return [node for node in walk(app, step.get("showing", True)) if matches(node, step)]


def describe(node):
    info = {"name": name_of(node), "role": role_name(node), "states": state_names(node)}
    text = safe(node.queryText)
    if text is not None:
        info["text"] = safe(lambda: text.getText(0, -1), "")
    value = safe(node.queryValue)
    if value is not None:
        info["value"] = safe(lambda: value.currentValue)
    description = safe(lambda: node.description, "")
    if description:
        info["description"] = description
    component = safe(node.queryComponent)
    if component is not None:
        extents = safe(lambda: component.getExtents(pyatspi.DESKTOP_COORDS))
        if extents is not None:
            info["extents"] = [extents.x, extents.y, extents.width, extents.height]
    action = safe(node.queryAction)
    if action is not None:
        info["actions"] = [safe(lambda i=i: action.getName(i), "") for i in range(safe(lambda: action.nActions, 0))]
    return info


def label(step):
    parts = []
    if step.get("name") is not None:
        parts.append('"%s"' % step["name"])
    if step.get("role") is not None:
        parts.append("(%s)" % step["role"])
    return " ".join(parts) or "any widget"


def wait_for(app_name, step, condition):
    """Polls until the condition on the found widgets holds; returns the
    widgets, or None on time-out."""
    deadline = time.monotonic() + float(step.get("timeout", 60))
    while True:
        app = find_application(app_name)
        found = find_all(app, step) if app is not None else []
        if app is not None and condition(found):
            return found
        if time.monotonic() >= deadline:
            return None
        time.sleep(POLL_SECONDS)


def action_index(node, wanted):
    """The index of the wanted action (the first one when none is named), or
    None with the reason when the widget does not offer it now."""
    if "enabled" not in state_names(node):
        return None, "it is not enabled"
    action = safe(node.queryAction)
    if action is None:
        return None, "it has no actions"
    names = [safe(lambda i=i: action.getName(i), "") for i in range(safe(lambda: action.nActions, 0))]
    if not names:
        return None, "it has no actions"
    if wanted is None:
        return 0, None
    lowered = [n.lower() for n in names]
    if wanted.lower() not in lowered:
        return None, "it has no action %s, only %s" % (wanted, ", ".join(names))
    return lowered.index(wanted.lower()), None


def do_action(node, index):
    """None when the program carried out the action; else the reason and
    whether it is sure not to have: a call that got no answer in time may
    still be carried out, so it is never repeated."""
    action = safe(node.queryAction)
    if action is None:
        return "it has no actions", True
    name = safe(lambda: action.getName(index), "") or str(index)
    try:
        if action.doAction(index):
            return None, False
        return "the program refused its action %s" % name, True
    except Exception as error:  # the widget went away, or the bus gave up
        text = str(error)
        unanswered = "reply" in text.lower() or "timeout" in text.lower() or "timed out" in text.lower()
        return "its action %s failed: %s" % (name, text), not unanswered


def press(app_name, step):
    """Presses the widget's action once the widget shows, is enabled and
    offers it: a busy program may show a widget before it enables it. A press
    the program refused is tried again until the step's time-out."""
    timeout = float(step.get("timeout", 60))
    deadline = time.monotonic() + timeout
    wanted = step.get("action")
    problem = None
    while True:
        remaining = max(0.0, deadline - time.monotonic())
        found = wait_for(app_name, dict(step, timeout=remaining), lambda nodes: len(nodes) > 0)
        if found is None:
            if problem is None:
                return None, "no %s showed within %ss; %s" % (label(step), step.get("timeout", 60),
                                                                whereabouts(app_name))
            return None, "%s could not be pressed within %ss: %s" % (label(step), step.get("timeout", 60), problem)
        node = found[0]
        index, problem = action_index(node, wanted)
        if index is not None:
            problem, again = do_action(node, index)
            if problem is None:
                return node, None
            if not again:
                return None, "%s could not be pressed: %s" % (label(step), problem)
        if time.monotonic() >= deadline:
            return None, "%s could not be pressed within %ss: %s" % (label(step), step.get("timeout", 60), problem)
        time.sleep(POLL_SECONDS)


def send_keys(step):
    def xdotool(*arguments):
        done = subprocess.run(["xdotool"] + list(arguments), capture_output=True, text=True, timeout=30)
        return done.returncode, done.stdout
    window = step.get("window")
    if window is not None:
        deadline = time.monotonic() + float(step.get("timeout", 60))
        while True:
            code, out = xdotool("search", "--onlyvisible", "--name", "^%s$" % re.escape(window))
            ids = out.split()
            if code == 0 and ids:
                break
            if time.monotonic() >= deadline:
                return "no window %r showed" % window
            time.sleep(POLL_SECONDS)
        code, _ = xdotool("windowfocus", "--sync", ids[0])
        if code != 0:
            return "window %r could not be focused" % window
    code, _ = xdotool("key", "--clearmodifiers", step["keys"])
    if code != 0:
        return "xdotool could not send %r" % step["keys"]
    return None


def whereabouts(app_name):
    """Why a widget may be missing: the application off the bus, or what of
    it shows."""
    app = find_application(app_name)
    if app is None:
        names = []
        desktop = pyatspi.Registry.getDesktop(0)
        for index in range(safe(lambda: desktop.childCount, 0) or 0):
            names.append(name_of(safe(lambda: desktop.getChildAtIndex(index))))
        return "the application %r is not on the bus (it has %s)" % (app_name, names or "no application")
    shown = [name_of(node) for node in walk(app, True)]
    windows = [name_of(safe(lambda i=i: app.getChildAtIndex(i))) for i in range(safe(lambda: app.childCount, 0) or 0)]
    return "its windows are %s and %d widgets show" % (windows, len(shown))


def run_step(app_name, step):
    op = step.get("op")
    if op == "bus":
        desktop = pyatspi.Registry.getDesktop(0)
        return {"applications": safe(lambda: desktop.childCount, 0)}, None
    if op == "key":
        try:
            problem = send_keys(step)
        except (OSError, subprocess.SubprocessError) as error:
            problem = "xdotool failed: %s" % error
        return ({}, None) if problem is None else (None, problem)
    if op == "press":
        node, problem = press(app_name, step)
        return (describe(node), None) if problem is None else (None, problem)
    if op in ("wait", "read", "states"):
        found = wait_for(app_name, step, lambda nodes: len(nodes) > 0)
        if found is None:
            return None, "no %s showed within %ss; %s" % (label(step), step.get("timeout", 60),
                                                            whereabouts(app_name))
        node = found[0]
        if op == "states":
            wanted = set(step.get("has", []))
            unwanted = set(step.get("lacks", []))

            def settled(nodes):
                if not nodes:
                    return False
                states = set(state_names(nodes[0]))
                return wanted <= states and not (unwanted & states)

            found = wait_for(app_name, step, settled)
            if found is None:
                return None, "%s never had states %s without %s; it has %s" % (
                    label(step), sorted(wanted), sorted(unwanted), state_names(node))
            node = found[0]
        return describe(node), None
    if op == "dump":
        app = find_application(app_name)
        if app is None:
            return None, "the application %r is not on the bus" % app_name
        return {"widgets": ["%s | %s" % (role_name(n), name_of(n)) for n in walk(app, True)]}, None
    if op == "gone":
        found = wait_for(app_name, step, lambda nodes: len(nodes) == 0)
        if found is None:
            return None, "%s still shows after %ss" % (label(step), step.get("timeout", 60))
        return {}, None
    if op == "count":
        equals = int(step["equals"])
        found = wait_for(app_name, step, lambda nodes: len(nodes) == equals)
        if found is None:
            return None, "%s never showed exactly %d times" % (label(step), equals)
        return {"count": equals}, None
    return None, "unknown step %r" % op


def main():
    if len(sys.argv) != 2:
        sys.stderr.write("usage: a11y_driver.py APPLICATION-NAME < steps.json\n")
        return 2
    try:
        steps = json.load(sys.stdin)
    except ValueError as error:
        sys.stderr.write("the steps are not JSON: %s\n" % error)
        return 2
    if not isinstance(steps, list):
        sys.stderr.write("the steps must be a JSON list\n")
        return 2
    pyatspi.setTimeout(CALL_TIMEOUT_MS, STARTUP_GRACE_MS)
    for number, step in enumerate(steps, start=1):
        result, problem = run_step(sys.argv[1], step)
        if problem is not None:
            sys.stderr.write("step %d (%s): %s\n" % (number, step.get("op"), problem))
            return 1
        print(json.dumps({"step": number, "op": step.get("op"), "result": result}), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
