#!/usr/bin/python3
# Plays a panel's StatusNotifierHost on the session bus: takes a host's name, registers it with the
# watcher, says so on standard output and stays (the watcher forgets a host whose name goes) until it
# is ended.
import os
import sys

from gi.repository import Gio, GLib

bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
name = "org.kde.StatusNotifierHost-%d" % os.getpid()
# DBUS_NAME_FLAG_DO_NOT_QUEUE; 1 is DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER
(owned,) = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "RequestName", GLib.Variant("(su)", (name, 4)), GLib.VariantType("(u)"),
                         Gio.DBusCallFlags.NONE, 10000, None).unpack()
if owned != 1:
    sys.exit("could not take the name " + name)
bus.call_sync("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
              "RegisterStatusNotifierHost", GLib.Variant("(s)", (name,)), None, Gio.DBusCallFlags.NONE, 10000,
              None)
print("registered " + name, flush=True)
GLib.MainLoop().run()
