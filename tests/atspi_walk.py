#!/usr/bin/python3
# Walks the accessibility tree of one application as a screen reader sees it, over the AT-SPI
# bus: atspi_walk.py APP_NAME [PRESS_NAME]. Prints one JSON object per accessible (role, name,
# description, text, actions, and the names of what labels it); with PRESS_NAME, then does the
# first action of the button of that name.
import json
import sys
import time

import pyatspi


def main():
    app_name = sys.argv[1]
    press = sys.argv[2] if len(sys.argv) > 2 else None
    # The application registers with the bus a moment after its windows show.
    deadline = time.monotonic() + 30
    while True:
        desktop = pyatspi.Registry.getDesktop(0)
        apps = [a for a in desktop if a is not None and a.name == app_name]
        if apps or time.monotonic() > deadline:
            break
        time.sleep(0.1)
    if not apps:
        print("no application %r among %r" % (app_name, [a.name for a in desktop if a]),
              file=sys.stderr)
        return 1
    to_press = None

    def walk(node, depth):
        nonlocal to_press
        if node is None or depth > 40:
            return
        entry = {"role": node.getRoleName(), "name": node.name, "description": node.description}
        labels = [relation.getTarget(i).name
                  for relation in node.getRelationSet()
                  if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY
                  for i in range(relation.getNTargets())]
        if labels:
            entry["labelled_by"] = labels
        try:
            text = node.queryText()
            entry["text"] = text.getText(0, text.characterCount)
        except NotImplementedError:
            pass
        try:
            action = node.queryAction()
            entry["actions"] = [action.getName(i) for i in range(action.nActions)]
            if press is not None and node.name == press and to_press is None:
                to_press = action
        except NotImplementedError:
            pass
        print(json.dumps(entry, ensure_ascii=False), flush=True)
        for child in node:
            walk(child, depth + 1)

    walk(apps[0], 0)
    if press is not None:
        if to_press is None:
            print("nothing named %r to press" % press, file=sys.stderr)
            return 1
        to_press.doAction(0)
    return 0


if __name__ == "__main__":
    sys.exit(main())
