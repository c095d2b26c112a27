#!/usr/bin/env python3
"""Writes the expected engine configuration reports (create, and append after
an operator-program part) for the records that report_test.cpp builds, from
the report's line formats, so the C++ output is compared with an independent
text. The hardware block is the default parallel-port one. Run from this
folder: python3 make_engine_report_golden.py"""

STARS = "*" * 67

# name, DRV2P, AXISEN, MANREV, LMTENA, LMTMIN, LMTMAX, STA, ACC, STP, DAC, TOP, REM, SLW, SEK, AUT, RESLEN, RESCNT
AXES = [
    ("AXIS X", 0, 0, 1, 1, -1000, 300000, 100, 20000, 150, 25000, 8000, 2000, 300, 1000, 4000, 1000, 400),
    ("AXIS Y", 1, 1, 0, 0, -2000000000, 2000000000, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11),
    ("AXIS Z", 0, 1, 0, 1, -50000, 0, 200, 30000, 200, 30000, 6000, 1500, 250, 800, 3000, 5000, 1600),
    ("AXIS A", 1, 0, 1, 0, 0, 360000, 50, 5000, 50, 5000, 2000, 500, 100, 200, 1000, 360000, 3200),
]
LINE = (30000, 1000000, 30000, 1200000, 600000)  # START ACCEL END DEACCEL MAX
ARC = (20000, 800000, 20000, 900000, 300000)


def axis_block(a):
    name, drv2p, axisen, manrev, lmtena = a[:5]
    v = a[5:]
    lines = [STARS, f"{name} CONFIGRATION", STARS,
             "  DRIVE MODE     = " + ("2P(CW/CCW)" if drv2p else "1P(DIR/STEP)"),
             "  AUTOZERO       = " + ("ENABLE" if axisen else "DISABLE"),
             "  REMOTE CONFIG",
             "    REVERSE      = " + ("YES" if manrev else "NO"),
             "    LIMIT ENABLE = " + ("ENABLE" if lmtena else "DISABLE"),
             f"    MIN          = {v[0]:10d}[um]",
             f"    MAX          = {v[1]:10d}[um]",
             "  FREQUENCY CONFIG",
             f"    START        = {v[2]:10d}[Hz]",
             f"    ACCEL        = {v[3]:10d}[Hz/sec]",
             f"    END          = {v[4]:10d}[Hz]",
             f"    DEACCEL      = {v[5]:10d}[Hz/sec]",
             f"    MAX          = {v[6]:10d}[Hz]",
             f"    REMOTE       = {v[7]:10d}[Hz]",
             f"    REMOTE SLOW  = {v[8]:10d}[Hz]",
             f"    TOUCH        = {v[9]:10d}[Hz]",
             f"    AUTOZERO     = {v[10]:10d}[Hz]",
             "  RESOLUTION",
             f"    LENGTH       = {v[11]:10d}[um]",
             f"    COUNT        = {v[12]:10d}[count]"]
    return "".join(l + "\r\n" for l in lines)


def speed_block(title, s):
    lines = [STARS, f"{title} CONFIGRATION", STARS,
             f"  START       = {s[0]:10d}[um/min]",
             f"  ACCEL       = {s[1]:10d}[um/min/sec]",
             f"  END         = {s[2]:10d}[um/min]",
             f"  DEACCEL     = {s[3]:10d}[um/min/sec]",
             f"  MAX         = {s[4]:10d}[um/min]"]
    return "".join(l + "\r\n" for l in lines)


with open("lpt_report_default.txt", newline="") as f:
    hw = f.read()
engine = hw + "".join(axis_block(a) for a in AXES) + speed_block("LINE SPEED", LINE) + speed_block("ARC SPEED", ARC)
with open("engine_report_create.txt", "w", newline="") as f:
    f.write(engine)
with open("engine_report_append.txt", "w", newline="") as f:
    f.write("OPERATOR PART\r\n" + engine)
