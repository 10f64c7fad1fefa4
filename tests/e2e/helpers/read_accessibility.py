#!/usr/bin/python3
"""Prints what a screen reader finds of one program through AT-SPI: one line
per accessible object, depth-first, as tab-separated fields

    depth  role  name  description  text

where text is what the object's Text interface holds (empty without one).

    read_accessibility.py PID
"""
import sys

import pyatspi


def clean(s):
    return (s or "").replace("\t", " ").replace("\n", "\\n")


def walk(node, depth, out):
    try:
        text = node.queryText().getText(0, -1)
    except NotImplementedError:
        text = ""
    out.append("\t".join([str(depth), node.getRoleName(), clean(node.name),
                          clean(node.description), clean(text)]))
    for child in node:
        if child is not None:
            walk(child, depth + 1, out)


def main():
    pid = int(sys.argv[1])
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is not None and app.get_process_id() == pid:
            out = []
            walk(app, 0, out)
            print("\n".join(out))
            return 0
    print("no application with pid %d" % pid, file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
