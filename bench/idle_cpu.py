#!/usr/bin/python3
"""The client's CPU share while it shows the login screen and nothing changes.

    scripts/with-display.sh python3 bench/idle_cpu.py [--build DIR] [--seconds N] [--settle N]
                                                      [--run-script PATH]

Runs scripts/run.sh (the loopback servers and the client, after a full build of DIR) under a
fresh HOME with MRV_LOG=1, waits for the login screen, lets it settle, then reads the client's
utime + stime from /proc/<pid>/stat (and each thread's from /proc/<pid>/task) over the given
seconds. Prints the share of one core, the threads that used most, the load average and the
client's frame counts ("Frames presented P, kept K") of the period.
"""
import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
TICKS = os.sysconf("SC_CLK_TCK")


def cpu_ticks(stat_path):
    with open(stat_path) as f:
        text = f.read()
    # The command name is in parentheses and may hold spaces; the fields after it are fixed.
    name = text[text.index("(") + 1:text.rindex(")")]
    fields = text[text.rindex(")") + 2:].split()
    return name, int(fields[11]) + int(fields[12])


def store_auto_setup_done(home):
    """The first start's auto-setup marked as done in HOME's per-user store (client variable 3 of
    domain 2 in "vt-varc", as the standard login screen leaves it), so the login screen idles
    instead of running the GPU tests."""
    folder = os.path.join(home, "Morvath", "Thornvale")
    os.makedirs(folder, exist_ok=True)
    subprocess.run(["sqlite3", os.path.join(folder, "Settings.kcache"),
                    "PRAGMA application_id=1919903828;PRAGMA user_version=2;"
                    'CREATE TABLE IF NOT EXISTS "vt-varc"(KEY      STRING PRIMARY KEY UNIQUE,DATA     TEXT);'
                    "INSERT OR REPLACE INTO \"vt-varc\" VALUES(CAST('3' AS BLOB),CAST('1' AS BLOB));"],
                   check=True)


def threads(pid):
    out = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            name, ticks = cpu_ticks(f"/proc/{pid}/task/{tid}/stat")
        except (OSError, ValueError):
            continue
        out[tid] = (name, ticks)
    return out


def wait_for(predicate, seconds):
    end = time.time() + seconds
    while time.time() < end:
        if predicate():
            return True
        time.sleep(0.2)
    return predicate()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--seconds", type=float, default=20.0)
    parser.add_argument("--settle", type=float, default=5.0)
    parser.add_argument("--run-script", default=os.path.join(ROOT, "scripts", "run.sh"),
                        help="the script that starts the servers and the client (scripts/run.sh)")
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="mrv-idle-cpu-")
    out_path = os.path.join(work, "client.out")
    env = dict(os.environ, HOME=os.path.join(work, "home"), MRV_RUN_DIR=os.path.join(work, "run"),
               MRV_BUILD_DIR=os.path.abspath(args.build), MRV_LOG="1")
    os.makedirs(env["HOME"])
    store_auto_setup_done(env["HOME"])
    with open(out_path, "w") as out:
        run = subprocess.Popen(["/usr/bin/setsid", "/bin/bash", args.run_script], env=env,
                               stdout=out, stderr=subprocess.STDOUT)

    def output():
        with open(out_path, errors="replace") as f:
            return f.read()

    status = 1
    try:
        if not wait_for(lambda: "Main state 1 -> 10" in output(), 240):
            print("idle_cpu: the login screen did not come up:\n" + output()[-3000:], file=sys.stderr)
            return 1
        pid = subprocess.run(["pgrep", "-P", str(run.pid), "-x", "morvath"], capture_output=True,
                             text=True).stdout.split()
        if not pid:
            print("idle_cpu: no client process", file=sys.stderr)
            return 1
        pid = int(pid[0])
        time.sleep(args.settle)
        log_from = len(output())
        start_threads = threads(pid)
        _, start = cpu_ticks(f"/proc/{pid}/stat")
        t0 = time.monotonic()
        time.sleep(args.seconds)
        _, end = cpu_ticks(f"/proc/{pid}/stat")
        elapsed = time.monotonic() - t0
        end_threads = threads(pid)
        share = (end - start) / TICKS / elapsed * 100.0
        with open("/proc/loadavg") as f:
            load = f.read().strip()
        print(f"idle CPU share at the login screen: {share:.1f} % of a core over {elapsed:.1f} s "
              f"(load average {load}, {os.cpu_count()} cores)")
        used = []
        for tid, (name, ticks) in end_threads.items():
            before = start_threads.get(tid, (name, 0))[1]
            used.append(((ticks - before) / TICKS / elapsed * 100.0, name, tid))
        by_name = {}
        for percent, name, _ in used:
            by_name[name] = by_name.get(name, 0.0) + percent
        for name, percent in sorted(by_name.items(), key=lambda item: -item[1])[:8]:
            if percent >= 0.05:
                print(f"  {percent:6.1f} %  {name}")
        for line in re.findall(r"[^\n]*Frames presented \d+, kept \d+[^\n]*", output()[log_from:]):
            print("  " + line.strip())
        status = 0
    finally:
        if run.poll() is None:
            os.kill(run.pid, signal.SIGTERM)
            try:
                run.wait(60)
            except subprocess.TimeoutExpired:
                os.killpg(run.pid, signal.SIGKILL)
                run.wait()
        shutil.rmtree(work, ignore_errors=True)
    return status


if __name__ == "__main__":
    sys.exit(main())
