#!/usr/bin/env python3
"""The desktop companion's benchmark, beside a floor measured in the same run (a bare Qt 6 Widgets
program showing one empty window), all on the offscreen platform:

  start -> window shown with 1,000 and 10,000 tasks   (target: <= 1.5 x floor; <= floor + 150 ms)
  an outside write -> the window shows it, p95        (target: <= 50 ms at 1,000; <= 250 ms at 10,000)
  memory (PSS) at 10,000 tasks                        (target: <= floor's + 3 x the file's size)
  context switches while idle with nothing due        (target: none beyond the floor's)

  desktop_bench.py BUILD_DIR [--quick] [--pss-parts]

--pss-parts adds the PSS at 10,000 tasks by mapping (heap, anonymous memory, each library and
file), beside the floor's, largest difference first.
"""
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SEED = os.path.join(HERE, "..", "..", "tests", "desktop", "seed_tasks.py")


def seed(directory, count, nothing_due=False):
    args = [sys.executable, SEED, directory, str(count)] + (["--nothing-due"] if nothing_due else [])
    subprocess.run(args, check=True)
    return os.path.getsize(os.path.join(directory, "tasks.json"))


def environment(work, data, **extra):
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", MURVEL_DATA_DIR=data,
               XDG_CONFIG_HOME=os.path.join(work, "config"), XDG_STATE_HOME=os.path.join(work, "state"), XDG_RUNTIME_DIR=os.path.join(work, "runtime"))
    env.update(extra)
    return env


def start(program, env):
    began = time.monotonic_ns()
    process = subprocess.Popen([program], env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    return began, process


def read_shown(process, timeout=30):
    """The next "shown <ns> <count>" line: (ns, count)."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        line = process.stdout.readline()
        if not line:
            raise RuntimeError("the program ended before showing its window")
        words = line.split()
        if len(words) == 3 and words[0] == "shown":
            return int(words[1]), int(words[2])
    raise RuntimeError("no window within %d s" % timeout)


def start_to_shown(program, env, runs):
    times = []
    for _ in range(runs):
        began, process = start(program, env)
        shown, _ = read_shown(process)
        process.wait(timeout=30)
        times.append((shown - began) / 1e6)
    return statistics.median(times)


def pss_kb(pid):
    with open("/proc/%d/smaps_rollup" % pid) as rollup:
        for line in rollup:
            if line.startswith("Pss:"):
                return int(line.split()[1])
    raise RuntimeError("no Pss")


def pss_by_mapping(pid):
    """{mapping name: PSS in kB} from /proc/<pid>/smaps; anonymous mappings share one name."""
    parts = {}
    name = None
    with open("/proc/%d/smaps" % pid) as smaps:
        for line in smaps:
            words = line.split()
            if words[0].endswith(":"):
                if words[0] == "Pss:":
                    parts[name] = parts.get(name, 0) + int(words[1])
            else:  # a mapping's header: range, perms, offset, device, inode[, path]
                name = os.path.basename(words[5]) if len(words) > 5 else "[anon]"
    return parts


def context_switches(pid):
    """{thread id: voluntary + involuntary context switches so far} for every thread of `pid`."""
    counts = {}
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/status" % (pid, task)) as status:
                counts[task] = sum(int(line.split()[1]) for line in status if "ctxt_switches" in line)
        except FileNotFoundError:
            pass  # the thread ended while the folder was listed
    return counts


def switches_between(before, after):
    """The switches made between two samples, thread by thread: a thread that started meanwhile
    counts whole; one that ended meanwhile took its last switches with it, so it is reported."""
    made = sum(count - before.get(task, 0) for task, count in after.items())
    ended = len(set(before) - set(after))
    return made, len(set(after) - set(before)), ended


def stop(process):
    process.terminate()
    try:
        process.wait(timeout=10)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def staying(program, env, idle_seconds, parts=None):
    """PSS (kB) once shown and the context switches over `idle_seconds` of idling; with `parts`
    (a dict), also the PSS by mapping into it."""
    _, process = start(program, env)
    try:
        read_shown(process)
        time.sleep(1)  # let start-up work settle
        pss = pss_kb(process.pid)
        if parts is not None:
            parts.update(pss_by_mapping(process.pid))
        before = context_switches(process.pid)
        time.sleep(idle_seconds)
        return pss, switches_between(before, context_switches(process.pid))
    finally:
        stop(process)


def write_latency(program, work, count, writes):
    """p95 (ms) from a rename of a new task file into the folder to the window showing it."""
    data = os.path.join(work, "latency-%d" % count)
    seed(data, count)
    path = os.path.join(data, "tasks.json")
    with open(path, encoding="utf-8") as source:
        document = json.load(source)
    _, process = start(program, environment(work, data, MURVEL_DESKTOP_PROBE="1"))
    try:
        read_shown(process)
        latencies = []
        for i in range(writes):
            template = dict(document["tasks"][0])
            template.update(id="w%03d" % i, title="Снаружи %d" % i)
            document["tasks"].append(template)
            with open(path + ".new", "w", encoding="utf-8") as out:
                json.dump(document, out, ensure_ascii=False)
            written = time.monotonic_ns()
            os.replace(path + ".new", path)
            while True:
                shown, shown_count = read_shown(process)
                if shown_count == len(document["tasks"]):
                    break
            latencies.append((shown - written) / 1e6)
            time.sleep(0.05)
        latencies.sort()
        return latencies[max(0, int(round(0.95 * len(latencies))) - 1)]
    finally:
        stop(process)


def main():
    build = sys.argv[1]
    quick = "--quick" in sys.argv[2:]
    program = os.path.join(build, "src", "desktop", "murvel_desktop")
    floor = os.path.join(build, "bench", "murvel_bench_desktop_floor")
    runs, writes, idle = (3, 10, 5) if quick else (10, 50, 60)
    work = tempfile.mkdtemp(prefix="murvel-desktop-bench-")
    os.makedirs(os.path.join(work, "runtime"), mode=0o700)
    try:
        sizes = {}
        for count in (1000, 10000):
            sizes[count] = seed(os.path.join(work, "data-%d" % count), count)
        seed(os.path.join(work, "idle"), 1000, nothing_due=True)
        empty = os.path.join(work, "empty")
        os.makedirs(empty)

        floor_ms = start_to_shown(floor, environment(work, empty), runs)
        start_ms = {count: start_to_shown(program, environment(work, os.path.join(work, "data-%d" % count),
                                                               MURVEL_DESKTOP_EXIT_WHEN_SHOWN="1"), runs)
                    for count in (1000, 10000)}
        print("start -> shown (median of %d): floor %.1f ms" % (runs, floor_ms))
        print("  1,000 tasks: %.1f ms (%.2f x floor; target <= 1.5 x)" % (start_ms[1000], start_ms[1000] / floor_ms))
        print("  10,000 tasks: %.1f ms (floor + %.1f ms; target <= + 150 ms)" % (start_ms[10000], start_ms[10000] - floor_ms))

        for count, target in ((1000, 50), (10000, 250)):
            p95 = write_latency(program, work, count, writes)
            print("outside write -> shown, p95 of %d at %d tasks: %.1f ms (target <= %d ms)" % (writes, count, p95, target))

        parts = "--pss-parts" in sys.argv[2:]
        floor_parts, program_parts = ({}, {}) if parts else (None, None)
        floor_pss, (floor_switches, _, _) = staying(floor, environment(work, empty, MURVEL_FLOOR_STAY="1"), idle,
                                                    floor_parts)
        pss, _ = staying(program, environment(work, os.path.join(work, "data-10000"), MURVEL_DESKTOP_PROBE="1"), 0,
                         program_parts)
        print("PSS at 10,000 tasks: %d kB; floor %d kB + 3 x %d kB file = %d kB" %
              (pss, floor_pss, sizes[10000] // 1024, floor_pss + 3 * sizes[10000] // 1024))
        if parts:
            names = sorted(set(floor_parts) | set(program_parts),
                           key=lambda n: floor_parts.get(n, 0) - program_parts.get(n, 0))
            for name in names[:25]:
                print("  %-32s %6d kB (floor %6d kB)" % (name, program_parts.get(name, 0), floor_parts.get(name, 0)))
        _, (switches, started, ended) = staying(program, environment(work, os.path.join(work, "idle"), MURVEL_DESKTOP_PROBE="1"), idle)
        print("context switches idle for %d s: %d (floor %d); threads started %d, ended %d" %
              (idle, switches, floor_switches, started, ended))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
