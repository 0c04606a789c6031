#!/usr/bin/env python3
"""Draws the launcher's icon and writes it as a Windows .ico file.

A dusk sky in three bands, a sun on the horizon and two ranges of hills,
in the colours of the launcher window, inside a rounded square with a thin
gold rim. Every size (16 to 256 pixels) is drawn on its own, with 4 x 4
samples per pixel for smooth edges, and stored as a 32-bit PNG image.
Standard library only (zlib, struct).

    scripts/outils/fabriquer-icone.py [OUTPUT.ico] [--png SIZE FILE]

The default output is launcher/cmd/KavriLauncher/KavriLauncher.ico;
--png also writes one size as a .png file, to look at it.
"""
import math
import os
import struct
import sys
import zlib

TAILLES = [16, 24, 32, 48, 64, 128, 256]
ECHANTILLONS = 4  # per pixel side


def couleur(hexa):
    return tuple(int(hexa[i:i + 2], 16) for i in (1, 3, 5))


CIEL = [  # (height, colour) from top to bottom, as the window's sky
    (0.00, couleur("#141019")),
    (0.36, couleur("#3B2346")),
    (0.62, couleur("#D9733B")),
    (0.80, couleur("#6B2F2A")),
]
SOLEIL = couleur("#F7C06A")
COLLINES_LOIN = couleur("#4A263C")
COLLINES_PRES = couleur("#241624")
OR = couleur("#E7B95A")


def melange(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def ciel(y):
    for (y0, c0), (y1, c1) in zip(CIEL, CIEL[1:]):
        if y <= y1:
            return melange(c0, c1, max(0.0, (y - y0) / (y1 - y0)))
    return CIEL[-1][1]


def distance_carre_arrondi(x, y, rayon):
    """Signed distance to a rounded square covering [0, 1] (negative inside)."""
    qx = abs(x - 0.5) - (0.5 - rayon)
    qy = abs(y - 0.5) - (0.5 - rayon)
    dehors = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return dehors + min(max(qx, qy), 0.0) - rayon


def echantillon(x, y, taille):
    """Colour and coverage (0 or 1) of one sample; x and y in [0, 1]."""
    rayon = 0.19
    d = distance_carre_arrondi(x, y, rayon)
    if d > 0:
        return (0, 0, 0), 0.0
    # The rim is at least one pixel wide, so it shows at 16 px.
    bord = max(0.035, 1.0 / taille)
    if d > -bord:
        return OR, 1.0
    c = ciel(y)
    if math.hypot(x - 0.5, y - 0.63) < 0.21:
        c = SOLEIL
    if y > 0.70 + 0.055 * math.sin(2 * math.pi * (1.2 * x + 0.15)):
        c = COLLINES_LOIN
    if y > 0.80 + 0.045 * math.sin(2 * math.pi * (0.85 * x + 0.6)):
        c = COLLINES_PRES
    return c, 1.0


def dessiner(taille):
    """RGBA rows of the icon at this size."""
    lignes = []
    n = ECHANTILLONS
    for py in range(taille):
        ligne = bytearray()
        for px in range(taille):
            r = g = b = a = 0.0
            for sy in range(n):
                for sx in range(n):
                    x = (px + (sx + 0.5) / n) / taille
                    y = (py + (sy + 0.5) / n) / taille
                    c, couvert = echantillon(x, y, taille)
                    r += c[0] * couvert
                    g += c[1] * couvert
                    b += c[2] * couvert
                    a += couvert
            if a == 0:
                ligne += b"\0\0\0\0"
            else:
                # Colour averaged over the covered samples (straight alpha).
                ligne += bytes((round(r / a), round(g / a), round(b / a), round(255 * a / (n * n))))
        lignes.append(bytes(ligne))
    return lignes


def png(taille, lignes):
    def bloc(nom, donnees):
        return (struct.pack(">I", len(donnees)) + nom + donnees +
                struct.pack(">I", zlib.crc32(nom + donnees) & 0xFFFFFFFF))
    brut = b"".join(b"\0" + ligne for ligne in lignes)  # filter 0 on every row
    entete = struct.pack(">IIBBBBB", taille, taille, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + bloc(b"IHDR", entete) +
            bloc(b"IDAT", zlib.compress(brut, 9)) + bloc(b"IEND", b""))


def ico(images):
    """An icon file of PNG images: [(size, png bytes)]."""
    sortie = struct.pack("<HHH", 0, 1, len(images))
    decalage = 6 + 16 * len(images)
    corps = b""
    for taille, donnees in images:
        cote = 0 if taille >= 256 else taille  # 0 means 256
        sortie += struct.pack("<BBBBHHII", cote, cote, 0, 0, 1, 32, len(donnees), decalage + len(corps))
        corps += donnees
    return sortie + corps


def main(args):
    racine = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    sortie = os.path.join(racine, "launcher", "cmd", "KavriLauncher", "KavriLauncher.ico")
    apercu = None
    i = 0
    while i < len(args):
        if args[i] == "--png" and i + 2 < len(args):
            apercu = (int(args[i + 1]), args[i + 2])
            i += 3
        else:
            sortie = args[i]
            i += 1
    images = []
    for taille in TAILLES:
        donnees = png(taille, dessiner(taille))
        images.append((taille, donnees))
        if apercu and apercu[0] == taille:
            with open(apercu[1], "wb") as f:
                f.write(donnees)
    with open(sortie, "wb") as f:
        f.write(ico(images))
    print(f"{sortie} : {len(images)} images, {os.path.getsize(sortie)} octets")


if __name__ == "__main__":
    main(sys.argv[1:])
