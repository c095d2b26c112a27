#!/usr/bin/python3
"""Acceptance journeys: the installed system driven from outside as a user drives it.

Builds the Release tree as the start command does (build/release), installs it into a
scratch prefix and runs each journey on an Xvfb display of its own, inside a network
namespace of its own (the engine's port never meets another run), with a private HOME,
MILL_DATA_DIR, XDG_RUNTIME_DIR and TMPDIR. Input goes in as real X events through
xdotool (XTEST); decisions come from what a user or the machine can observe: window
titles and sizes, processes, files written, the engine's log. Every step leaves a
screenshot in build/accept/<journey>/NN-step.png.

  python3 accept/accept.py [--no-build] [journey ...]
  python3 accept/accept.py --build-only

Journeys run side by side, as many at a time as half the cores this run may use but at
least two, since a journey mostly waits on the machine in real time (ACCEPT_JOBS sets
another number); each one's output is shown whole when it ends.

A journey whose fault is still open is marked expected to fail, with the failure it must
show; any other failure, or a pass, is reported as such.

Each journey lives in accept/journeys/<topic>.py with a JOURNEYS table; the shared
harness (display, programs, X input, waits) is accept/harness.py.

Every wait is bounded; whatever a journey started is killed when it ends, passed or
not: the harness is the child subreaper of all it starts, so even programs that
detach themselves come back to it.
"""
import ctypes
import importlib
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import OUT, TOP, Fail, Interrupted, Session, Timeout, kill_all_below, listening  # noqa: E402

# The journeys in the order they run: the plain starts first, so a broken start fails fast.
MODULES = ("start", "dxf_plate", "cancel", "measure", "pendant", "pcb", "sxf", "ocd", "wizard", "keys", "session")


def journeys():
    table = {}
    for m in MODULES:
        table.update(importlib.import_module(f"journeys.{m}").JOURNEYS)
    return table


JOURNEYS = journeys()


# --- main ------------------------------------------------------------------

def cores():
    """The cores this process may run on (a taskset or a CI limit counts, unlike os.cpu_count)."""
    return len(os.sched_getaffinity(0)) or 1


def build():
    subprocess.run(["cmake", "-S", TOP, "-B", os.path.join(TOP, "build/release"), "-G", "Ninja",
                    "-DCMAKE_BUILD_TYPE=Release", "-DMILL_TESTS=OFF"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", os.path.join(TOP, "build/release"), "-j", str(cores())], check=True)


def install(prefix):
    subprocess.run(["cmake", "--install", os.path.join(TOP, "build/release"), "--prefix", prefix],
                   check=True, stdout=subprocess.DEVNULL)


def subreaper():
    """Makes this process the one orphans below it come back to, so none escapes the clean-up."""
    libc = ctypes.CDLL(None, use_errno=True)
    PR_SET_CHILD_SUBREAPER = 36
    return libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0


def on_signal(signum, _frame):
    raise Interrupted(f"interrupted by signal {signum}")


def on_alarm(_signum, _frame):
    raise Timeout("the journey ran out of its time")


def inner(prefix, name):
    """Runs one journey in its private network namespace; its exit code tells how it ended."""
    if not subreaper():
        print("accept: cannot become the subreaper of the programs", file=sys.stderr)
        return 2
    signal.signal(signal.SIGTERM, on_signal)
    signal.signal(signal.SIGINT, on_signal)
    signal.signal(signal.SIGALRM, on_alarm)
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    if listening(12345):
        print("accept: port 12345 already taken in the private namespace", file=sys.stderr)
        return 2
    try:
        return run_journey(prefix, name)
    except Interrupted as e:
        print(f"accept: {e}", file=sys.stderr)
        return 1
    finally:
        kill_all_below()


PASSED, FAILED, XFAILED, XPASSED = 0, 1, 10, 11


def run_journey(prefix, name):
    fn, wm, xfail, limit = JOURNEYS[name]
    s = Session(name, prefix, wm)
    t0 = time.monotonic()
    print(f"== journey {name}" + (" (expected to fail: " + xfail[0] + ")" if xfail else ""), flush=True)
    ok, msg = False, ""
    try:
        signal.alarm(limit)
        fn(s)
        ok = True
    except Exception as e:  # noqa: BLE001 - a journey's end, whatever it was
        try:
            s.shot("failed")
            s.dump_windows()
        except Exception:  # noqa: BLE001
            pass
        msg = str(e) if isinstance(e, Fail) else traceback.format_exc()
        print(f"  [{name}] FAILED: {msg}", flush=True)
        log = s.engine_log()
        if log:
            with open(os.path.join(s.out, "dbglog.txt"), "w") as f:
                f.write(log)
    finally:
        signal.alarm(0)
        s.close()
    took = time.monotonic() - t0
    if ok and not xfail:
        print(f"== {name}: passed ({took:.0f} s)", flush=True)
        return PASSED
    if ok:
        print(f"== {name}: passed but was expected to fail ({took:.0f} s)", flush=True)
        return XPASSED
    if xfail and re.search(xfail[1], msg):
        print(f"== {name}: failed as expected ({took:.0f} s)", flush=True)
        return XFAILED
    print(f"== {name}: FAILED ({took:.0f} s); screenshots in {s.out}", flush=True)
    return FAILED


def run_journeys(prefix, names, jobs, scratch):
    """Each journey in a network namespace and on a display of its own, `jobs` at a time (the
    simulated machine runs in real time, so they wait side by side rather than in a row); a
    journey's output is shown whole when it ends."""
    todo, running, ends = list(names), {}, {}
    while todo or running:
        while todo and len(running) < jobs:
            name = todo.pop(0)
            log = open(os.path.join(OUT, f"{name}.log"), "w+")
            # Its scratch folders under ours, so they go with it even when it is killed.
            p = subprocess.Popen(["unshare", "-n", "--", sys.executable, os.path.abspath(__file__), "--inner",
                                  prefix, name], stdout=log, stderr=subprocess.STDOUT,
                                 env=dict(os.environ, TMPDIR=scratch))
            # A bound of its own beyond the journey's, as a last resort.
            running[name] = (p, log, time.monotonic() + JOURNEYS[name][3] + 60)
        for name, (p, log, deadline) in list(running.items()):
            if p.poll() is None and time.monotonic() > deadline:
                p.kill()
                p.wait()
                log.write(f"== {name}: FAILED (killed: it outran its time bound)\n")
                ends[name] = FAILED
            elif p.poll() is not None:
                ends[name] = p.returncode if p.returncode in (PASSED, XFAILED, XPASSED) else FAILED
            else:
                continue
            log.flush()
            log.seek(0)
            sys.stdout.write(log.read())
            sys.stdout.flush()
            log.close()
            del running[name]
        time.sleep(0.2)
    failed = [n for n in names if ends[n] in (FAILED, XPASSED)]
    xfailed = [n for n in names if ends[n] == XFAILED]
    unexpected = [n for n in names if ends[n] == XPASSED]
    if xfailed or unexpected:
        print(f"accept: {len(xfailed)} failed as expected, {len(unexpected)} passed unexpectedly", flush=True)
    print(f"accept: {len(names) - len(failed) - len(xfailed)} passed, {len(failed)} failed", flush=True)
    return 1 if failed else 0


def main(argv):
    if argv[:1] == ["--inner"]:
        return inner(argv[1], argv[2])
    do_build = "--no-build" not in argv
    if "--build-only" in argv:
        build()
        return 0
    names = [a for a in argv if not a.startswith("--")] or list(JOURNEYS)
    for n in names:
        if n not in JOURNEYS:
            print(f"accept: no journey {n} (journeys: {' '.join(JOURNEYS)})", file=sys.stderr)
            return 2
    for tool in ("Xvfb", "xdotool", "xwininfo", "xdpyinfo", "xprop", "import", "openbox", "unshare", "ip",
                 "tesseract"):
        if not shutil.which(tool):
            print(f"accept: {tool} is missing (scripts/setup.sh installs it)", file=sys.stderr)
            return 2
    if not subreaper():
        print("accept: cannot become the subreaper of the programs", file=sys.stderr)
        return 2
    signal.signal(signal.SIGTERM, on_signal)
    signal.signal(signal.SIGINT, on_signal)
    if do_build:
        build()
    scratch = tempfile.mkdtemp(prefix="accept-prefix-")
    try:
        prefix = os.path.join(scratch, "install")
        install(prefix)
        os.makedirs(OUT, exist_ok=True)
        jobs = int(os.environ.get("ACCEPT_JOBS", "0")) or max(2, cores() // 2)
        return run_journeys(prefix, names, jobs, scratch)
    except (Fail, Interrupted) as e:
        print(f"accept: {e or 'interrupted'}", file=sys.stderr)
        return 1
    finally:
        kill_all_below()
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
