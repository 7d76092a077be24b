#!/usr/bin/python3
"""Writes the seeds of codepage_fuzz into the folder given: small inputs in
the target's own shape (a byte that picks the locale's page, then a file's
texts separated by NUL, every third one a UTF-8 reference), one per
language and page, so that the fuzzer starts from texts the detector has
to decide on instead of whole MP3 files."""

import os
import sys

# The order of text::KnownCodePages(): the first byte of an input, modulo
# its length, picks the locale's page.
KNOWN = ["cp1252", "latin-1", "cp1250", "cp1251", "cp1253", "cp1254", "cp1255", "cp1256",
         "cp1257", "cp1258"]

# A title, an artist and an album in each language, in the page that holds it.
TEXTS = {
    "cp1251": ["Кино", "Группа крови", "Звезда по имени Солнце"],
    "cp1251_uk": ["Океан Ельзи", "Там, де нас нема", "Без меж"],
    "cp1251_bg": ["Лили Иванова", "Щурче", "Детелини"],
    "cp1250": ["Žluťoučký kůň", "Łódź", "Gdańsk śpiewa"],
    "cp1252": ["Björk", "Café del Mar", "Señor Coconut"],
    "latin-1": ["Mötley Crüe", "Déjà vu", "Ångström"],
    "cp1253": ["Μίκης Θεοδωράκης", "Ζορμπάς", "Άξιον Εστί"],
    "cp1254": ["Tarkan", "Şımarık", "Ölürüm Sana"],
    "cp1255": ["אריק איינשטיין", "אני ואתה", "שירים"],
    "cp1256": ["فيروز", "زهرة المدائن", "أغاني"],
    "cp1257": ["Jūrmala", "Žalgiris", "Dainų šventė"],
    "cp1258": ["Trịnh Công Sơn", "Diễm xưa", "Ca khúc"],
}


def seed(locale, parts):
    return bytes([KNOWN.index(locale)]) + b"\0".join(parts)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    seeds = {}
    for name, texts in TEXTS.items():
        page = name.split("_")[0]
        try:
            encoded = [t.encode(page) for t in texts]
        except UnicodeEncodeError:
            continue  # cp1258 composes: its letters are built the other way
        for locale in ("cp1252", page):
            # Two 8-bit texts and a UTF-8 reference, as the readers pass them.
            seeds[f"{name}-{locale}"] = seed(locale, encoded[:2] + [texts[2].encode()])
            # Only 8-bit texts, and one of them alone.
            seeds[f"{name}-{locale}-bare"] = seed(locale, encoded)
            seeds[f"{name}-{locale}-one"] = seed(locale, encoded[1:2])
    # The same file holding texts of two pages, and plain ASCII.
    seeds["mixed"] = seed("cp1252", ["Björk".encode("cp1252"), "Кино".encode("cp1251"),
                                     "Ζορμπάς".encode("cp1253")])
    seeds["ascii"] = seed("cp1251", [b"Artist", b"Title", b"Album"])
    for name, data in seeds.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
