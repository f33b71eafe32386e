#!/usr/bin/python3
"""Start-up, idle memory and idle CPU of a desktop program, measured from outside.

Each run starts the program under a virtual X display and times it from launch to the moment
its first top-level window is mapped (visible). Then, with the program left alone, it reads the
resident memory after --idle-seconds and the CPU time the process used over --cpu-seconds.
The same method is used for every program, so the figures compare fairly.

    bench/desk_startup.py --runs 7 kelvor            # our desk, connected to a local kelvor-signal
    bench/desk_startup.py --runs 7 kelvor krdc remmina
    bench/desk_startup.py --runs 40 --build /tmp/before --build build/release kelvor   # in turns

Only loopback is used: our desk is seeded with 127.0.0.1 and a server started here.
"""
import argparse
import os
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

from Xlib import X, display as xdisplay

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start_xvfb():
    if os.environ.get("DISPLAY"):
        return None
    # Xvfb picks a free display number itself and writes it to the pipe once it accepts clients.
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1600x1000x24", "-nolisten", "tcp"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, pass_fds=(write_end,))
    os.close(write_end)
    with os.fdopen(read_end) as pipe:
        number = pipe.readline().strip()
    if not number:
        raise SystemExit("Xvfb did not start")
    os.environ["DISPLAY"] = f":{number}"
    return server


def rss_kib(pid):
    total = 0
    for p in [pid] + children(pid):
        try:
            with open(f"/proc/{p}/status") as status:
                for line in status:
                    if line.startswith("VmRSS:"):
                        total += int(line.split()[1])
        except FileNotFoundError:
            pass
    return total


def cpu_seconds(pid):
    ticks = os.sysconf("SC_CLK_TCK")
    total = 0
    for p in [pid] + children(pid):
        try:
            with open(f"/proc/{p}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
                total += int(fields[11]) + int(fields[12])
        except FileNotFoundError:
            pass
    return total / ticks


def children(pid):
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as stat:
                    if int(stat.read().rsplit(")", 1)[1].split()[1]) == pid:
                        found.append(int(entry))
            except (FileNotFoundError, ProcessLookupError, ValueError):
                pass
    return found + [g for c in found for g in children(c)]


class Program:
    def __init__(self, name, command, env=None, setup=None):
        self.name, self.command, self.env, self.setup = name, command, env or {}, setup


def kelvor_program(build):
    binary = os.path.join(build, "bin", "kelvor-atrium")
    server = os.path.join(build, "bin", "kelvor-signal")
    if not os.path.exists(binary):
        raise SystemExit(f"{binary} is missing: cmake --preset release && cmake --build --preset release")
    state = {}

    def setup():
        profile = tempfile.mkdtemp(prefix="kelvor-bench-")
        os.makedirs(os.path.join(profile, "Kelvor"))
        port = state.get("port", 9)
        with open(os.path.join(profile, "Kelvor", "identity.json"), "w") as f:
            f.write('{"deskId":"%d","signalHost":"127.0.0.1","signalPort":%d}' % (100000000 + os.getpid(), port))
        return {"APPDATA": profile}

    program = Program("kelvor-atrium", [binary], setup=setup)
    if os.path.exists(server):
        state["port"] = free_port()
        program.server = subprocess.Popen([server, "--port", str(state["port"]),
                                           "--data-dir", tempfile.mkdtemp(prefix="kelvor-bench-signal-")],
                                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(0.3)
    return program


def other_program(name):
    path = shutil.which(name)
    if not path:
        raise SystemExit(f"{name} is not installed (apt-get install {name})")

    def setup():
        home = tempfile.mkdtemp(prefix=f"{name}-bench-")
        return {"HOME": home, "XDG_CONFIG_HOME": os.path.join(home, ".config"),
                "XDG_DATA_HOME": os.path.join(home, ".local/share"), "XDG_CACHE_HOME": os.path.join(home, ".cache")}

    return Program(name, [path], setup=setup)


def wait_for_map(disp, root, deadline):
    while time.monotonic() < deadline:
        while disp.pending_events():
            event = disp.next_event()
            if event.type == X.MapNotify and event.event == root:
                try:
                    geometry = event.window.get_geometry()
                    if geometry.width >= 200 and geometry.height >= 150:
                        return time.monotonic()
                except Exception:
                    pass
        time.sleep(0.0005)
    return None


def measure(program, idle_seconds, cpu_window, probe=None):
    disp = xdisplay.Display()
    root = disp.screen().root
    root.change_attributes(event_mask=X.SubstructureNotifyMask)
    disp.sync()
    env = dict(os.environ, QT_QPA_PLATFORM="xcb", **program.env, **(program.setup() if program.setup else {}))
    started = time.monotonic()
    process = subprocess.Popen(program.command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               start_new_session=True)
    mapped = wait_for_map(disp, root, started + 30)
    disp.close()
    result = {"startup_ms": None if mapped is None else (mapped - started) * 1000}
    if idle_seconds:
        time.sleep(max(0.0, idle_seconds - (time.monotonic() - started)))
        result["rss_mib"] = rss_kib(process.pid) / 1024
        if probe:
            result["probe"] = probe(process.pid)
    if cpu_window:
        before = cpu_seconds(process.pid)
        time.sleep(cpu_window)
        result["cpu_s"] = cpu_seconds(process.pid) - before
    os.killpg(process.pid, signal.SIGTERM)
    try:
        process.wait(5)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
    return result


def report(name, results, runs):
    startup = [r["startup_ms"] for r in results if r["startup_ms"] is not None]
    rss = [r["rss_mib"] for r in results if "rss_mib" in r]
    cpu = [r["cpu_s"] for r in results if "cpu_s" in r]
    fmt = lambda xs, spec: format(statistics.median(xs), spec) if xs else "-"
    print(f"{name:<16}{fmt(startup, '.0f'):>22}{fmt(rss, '.1f'):>20}{fmt(cpu, '.3f'):>18}  "
          f"{runs} (start-up each: {', '.join(f'{s:.0f}' for s in startup)})", flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("programs", nargs="+", help="kelvor, or the name of another installed program")
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--idle-seconds", type=float, default=10, help="RSS is read this long after launch")
    parser.add_argument("--cpu-seconds", type=float, default=0, help="CPU time is summed over this window")
    parser.add_argument("--build", action="append",
                        help="build folder of kelvor (default build/release); given more than once, one "
                             "run of each in turn, so that a busy machine weighs on all alike")
    args = parser.parse_args()
    builds = args.build or [os.path.join(ROOT, "build", "release")]

    xvfb = start_xvfb()
    try:
        print(f"{'program':<16}{'start-up ms (median)':>22}{'RSS MiB (median)':>20}{'CPU s (median)':>18}  runs")
        for name in args.programs:
            if name != "kelvor":
                program = other_program(name)
                results = [measure(program, args.idle_seconds, args.cpu_seconds) for _ in range(args.runs)]
                report(program.name, results, args.runs)
                continue
            programs = [kelvor_program(build) for build in builds]
            results = [[] for _ in programs]
            for run in range(args.runs):
                # Every other round the other way round, so that no build always comes first.
                order = range(len(programs)) if run % 2 == 0 else reversed(range(len(programs)))
                for index in order:
                    results[index].append(measure(programs[index], args.idle_seconds, args.cpu_seconds))
            for build, program, program_results in zip(builds, programs, results):
                if getattr(program, "server", None):
                    program.server.terminate()
                label = program.name if len(builds) == 1 else f"{program.name} ({build})"
                report(label, program_results, args.runs)
    finally:
        if xvfb:
            xvfb.terminate()


if __name__ == "__main__":
    sys.exit(main())
