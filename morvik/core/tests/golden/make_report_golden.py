#!/usr/bin/env python3
"""Writes the expected hardware report blocks for the default LPTHARDWARE and
FTDIHARDWARE records (neutral-language names), straight from the report's
line formats, so the test compares the C++ output with an independent text.
Run from this folder: python3 make_report_golden.py"""

STARS = "*" * 67
AX = "XYZABC"
OUT = [f"{a} {k}" for a in AX for k in ("Step(CW)", "Dir(CCW)")] + \
      ["Spindle Speed", "Spindle Dir", "Spindle Enable"] + [f"OUT{i}" for i in range(15, 32)]
IN = [f"{a}{s}" for a in AX for s in ("++", "--")] + [f"{a} HOME" for a in AX] + \
     ["TOUCH", "SPINDLE"] + [f"IN{i}" for i in range(20, 30)] + ["EMG", "CANCEL"]
LPT_OUT = ["D0(2pin)", "D1(3pin)", "D2(4pin)", "D3(5pin)", "D4(6pin)", "D5(7pin)", "D6(8pin)",
           "D7(9pin)", "STRB(1pin)", "FEED(14pin)", "INIT(16pin)", "SEL(17pin)"]
LPT_IN = ["ERR(15pin)", "SLCT(13pin)", "PE(12pin)", "ACK(10pin)", "BUSY(11pin)"]
USB_OUT = [f"OUT{i}" for i in range(30)]
USB_IN = [f"IN{i}" for i in range(30)]


def ftdi_out(i):
    return 0x80000000 | i if i <= 0x10 else (i if i <= 0x1C else 0x1D)


def ftdi_in(i):
    if i <= 7: return 0x80000000 | i
    if i <= 0x11: return i
    if i == 0x12: return 0x8000001C
    if i <= 0x1B: return i - 1
    if i == 0x1E: return 0x8000001D
    return 0x1B


def signals(entries, names, pins):
    s = ""
    for i, e in enumerate(entries):
        en = bool(e & 0x80000000)
        pin = (pins[e & 0x1F] if (e & 0x1F) < len(pins) else "error") if en else ""
        s += "  %02d:%-20s %s %s %-20s (%08x)\n" % (
            i, names[i], "ENABLE " if en else "DISABLE", "INVERT" if e & 0x40000000 else "      ", pin, e)
    return s


def block(title, sigout, sigin, outpins, inpins):
    s = f"{STARS}\n{title}\n{STARS}\n"
    s += "INTERRUPT = %d[Hz]\n" % 10000
    s += ("PWM %s\n  PORT = %s(%d)\n  MAX SPEED = %d[RPM]\n  MIN SPEED = %d[RPM]\n  MAX DUTY = %d[%%]\n"
          "  MIN DUTY = %d[%%]\n") % ("DISABLE", OUT[12], 12, 40000, 0, 100, 0)
    s += "OUTPUT PORT\n" + signals(sigout, OUT, outpins)
    s += "INPUT PORT\n" + signals(sigin, IN, inpins)
    return s.replace("\n", "\r\n")


with open("lpt_report_default.txt", "w", newline="") as f:
    f.write(block("LPT HARDWARE CONFIGRATION", [0] * 32, [0] * 32, LPT_OUT, LPT_IN))
with open("usb_report_default.txt", "w", newline="") as f:
    f.write(block("USB HARDWARE CONFIGRATION", [ftdi_out(i) for i in range(32)],
                  [ftdi_in(i) for i in range(32)], USB_OUT, USB_IN))
