#!/usr/bin/python3
# A GTK 3 window of another program for the URL capture tests: two link labels, a plain label
# and empty space below them. Once it is on screen it prints one line per item,
# "NAME X Y WIDTH HEIGHT" (the text's screen rectangle), then "ready".
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk

LINKS = [("first", "http://127.0.0.1:8080/gallery/first.html", "First gallery"),
         ("second", "http://127.0.0.1:8080/gallery/second.html?page=2&amp;size=big", "Second gallery")]

window = Gtk.Window(title="Capture links")
window.set_default_size(420, 320)
window.move(60, 80)
box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=24)
box.set_border_width(20)
labels = {}
for name, href, text in LINKS:
    labels[name] = Gtk.Label()
    labels[name].set_markup('<a href="%s">%s</a>' % (href, text))
for name, label in labels.items():
    box.pack_start(label, False, False, 0)
labels["plain"] = Gtk.Label(label="Plain words")
box.pack_start(labels["plain"], False, False, 0)
window.add(box)
window.connect("destroy", Gtk.main_quit)


def report():
    origin = window.get_window().get_origin()
    for name, label in labels.items():
        x, y = label.get_layout_offsets()
        _, logical = label.get_layout().get_pixel_extents()
        print(name, origin.x + x + logical.x, origin.y + y + logical.y, logical.width, logical.height)
    alloc = window.get_allocation()
    # Empty space: the lower quarter of the window.
    print("empty", origin.x, origin.y + alloc.height * 3 // 4, alloc.width, alloc.height // 4)
    print("ready", flush=True)
    return False


window.show_all()
GLib.timeout_add(300, report)
Gtk.main()
