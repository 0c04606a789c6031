#!/usr/bin/env python3
"""Measures a window of the X display (DISPLAY) through Xlib, for
scripts/bancs/fenetre.sh.

  scripts/bancs/fenetre.py premiere-image COMMANDE...
      Starts the command and prints the seconds from its start until a
      visible 800 x 470 window titled "Kavri Morvane" shows #141019 at (20, 0),
      its first painted frame, then the process's id.
  scripts/bancs/fenetre.py progression SECONDES
      Reads the progress bar of that window every 20 ms for that long and
      prints, per line, the time and the right edge of its gold fill.
"""
import ctypes
import ctypes.util
import subprocess
import sys
import time

x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                           ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                           ctypes.POINTER(ctypes.c_uint)]
x11.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]
x11.XFree.argtypes = [ctypes.c_void_p]
x11.XGetImage.restype = ctypes.c_void_p
x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                          ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
x11.XGetPixel.restype = ctypes.c_ulong
x11.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
x11.XSetErrorHandler.argtypes = [ctypes.c_void_p]


class Attributs(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", ctypes.c_ulong), ("class_", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int),
                ("backing_planes", ctypes.c_ulong), ("backing_pixel", ctypes.c_ulong),
                ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


x11.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(Attributs)]
ZPIXMAP, TOUS_PLANS, VISIBLE = 2, 0xFFFFFFFF, 2
# Windows come and go while they are looked at: their errors are ignored.
GESTIONNAIRE = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda d, e: 0)
x11.XSetErrorHandler(ctypes.cast(GESTIONNAIRE, ctypes.c_void_p))
affichage = x11.XOpenDisplay(None)
racine = x11.XDefaultRootWindow(affichage)


def enfants(fenetre):
    r, p, liste, n = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
    if not x11.XQueryTree(affichage, fenetre, ctypes.byref(r), ctypes.byref(p), ctypes.byref(liste),
                          ctypes.byref(n)):
        return []
    v = [liste[i] for i in range(n.value)]
    if liste:
        x11.XFree(liste)
    return v


def fenetre_kavri():
    for f in enfants(racine):
        nom = ctypes.c_char_p()
        if not x11.XFetchName(affichage, f, ctypes.byref(nom)) or not nom.value:
            continue
        titre = nom.value
        x11.XFree(nom)
        if titre != b"Kavri Morvane":
            continue
        a = Attributs()
        if x11.XGetWindowAttributes(affichage, f, ctypes.byref(a)) and a.width == 800 and a.height == 470 \
                and a.map_state == VISIBLE:
            return f
    return None


def pixel(fenetre, x, y):
    image = x11.XGetImage(affichage, fenetre, x, y, 1, 1, TOUS_PLANS, ZPIXMAP)
    if not image:
        return None
    return x11.XGetPixel(image, 0, 0) & 0xFFFFFF  # the 1-pixel image is left to the process's end


def proche(c, attendu, tolerance=6):
    return c is not None and all(abs((c >> s & 0xFF) - (attendu >> s & 0xFF)) <= tolerance for s in (0, 8, 16))


if sys.argv[1] == "premiere-image":
    debut = time.monotonic()
    processus = subprocess.Popen(sys.argv[2:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    limite = debut + 60
    while time.monotonic() < limite:
        f = fenetre_kavri()
        if f is not None and proche(pixel(f, 20, 0), 0x141019):
            print("%.4f %d" % (time.monotonic() - debut, processus.pid))
            sys.exit(0)
        time.sleep(0.001)
    sys.exit(1)

if sys.argv[1] == "progression":
    fin = time.monotonic() + float(sys.argv[2])
    debut = time.monotonic()
    while time.monotonic() < fin:
        f = fenetre_kavri()
        if f is not None:
            # The fill is gold at the top row of the track (#F7D58C), the track #3A2C35.
            image = x11.XGetImage(affichage, f, 30, 396, 540, 1, TOUS_PLANS, ZPIXMAP)
            if image:
                bord = 30
                for x in range(540):
                    if proche(x11.XGetPixel(image, x, 0) & 0xFFFFFF, 0xF7D58C, 16):
                        bord = 31 + x
                print("%.3f %d" % (time.monotonic() - debut, bord), flush=True)
        time.sleep(0.02)
