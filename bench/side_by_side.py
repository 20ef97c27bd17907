#!/usr/bin/python3
"""Side by side in the same run: this build's receiver, optionally another
build of it (--former), and a reference HTTP server from Debian's packages
(an ASGI app under uvicorn, in its fastest configuration: httptools, uvloop,
no access log) answering the same /api/status body.

Every server runs pinned to one processor (--cpu), the load generators on
others; rounds alternate between the servers and the figures are medians.
The machine may be shared: the ratios of one run mean more than the
absolute figures.

  bench/side_by_side.py BUILD_DIR [--former BINARY] [--rounds 5] [--seconds 3]

Needs wrk (Debian's wrk package) for the HTTP figures; without the
reference's packages (python3-uvicorn, python3-httptools, python3-uvloop)
the reference is left out.
"""
import argparse
import os
import re
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

REFERENCE_APP = r'''
import json, time
START = time.monotonic()
FEATURES = {f: True for f in ("trackpad", "keyboard", "media", "browser", "apps", "files", "remote")}

async def app(scope, receive, send):
    if scope["type"] != "http":
        return
    body = json.dumps({"name": "Corvane", "version": "0.2.46", "paired": False,
                       "uptime_s": round(time.monotonic() - START), "features": FEATURES},
                      separators=(",", ":")).encode()
    await send({"type": "http.response.start", "status": 200,
                "headers": [(b"content-type", b"application/json")]})
    await send({"type": "http.response.body", "body": body})
'''


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_port(port, timeout=15.0):
    start = time.monotonic()
    while time.monotonic() - start < timeout:
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.2):
                return time.monotonic() - start
        except OSError:
            time.sleep(0.002)
    raise RuntimeError(f"nothing listens on {port}")


def rss_mib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024.0
    return 0.0


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class Server:
    def __init__(self, name, argv, env, cpu):
        self.name, self.argv, self.env, self.cpu = name, argv, env, cpu

    def __enter__(self):
        self.port = free_port()
        env = dict(os.environ, **self.env, CORVANE_PORT=str(self.port))
        argv = [a.replace("{port}", str(self.port)) for a in self.argv]
        self.proc = subprocess.Popen(["taskset", "-c", str(self.cpu)] + argv, env=env,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.startup_s = wait_port(self.port)
        time.sleep(0.5)
        self.idle_mib = rss_mib(self.proc.pid)
        return self

    def __exit__(self, *exc):
        self.proc.terminate()
        self.proc.wait(timeout=10)


def wrk(port, seconds, connections, threads, cpus):
    out = subprocess.run(["taskset", "-c", cpus, "wrk", f"-t{threads}", f"-c{connections}",
                          f"-d{seconds}s", f"http://127.0.0.1:{port}/api/status"],
                         capture_output=True, text=True, check=True).stdout
    return float(re.search(r"Requests/sec:\s+([\d.]+)", out).group(1))


def control_dispatch(bench, binary, cpu, client_cpus):
    env = dict(os.environ, CORVANE_BENCH_BINARY=binary, CORVANE_BENCH_RECEIVER_CPU=str(cpu))
    out = subprocess.run(["taskset", "-c", client_cpus, bench, "300", "30", "20000", "40"],
                         env=env, capture_output=True, text=True, check=True).stdout
    dispatched = re.search(r"dispatched:.*= (\d+) per second; receiver CPU ([\d.]+) us", out)
    click = re.search(r"click -> send_input:.*p99 (\d+) us", out)
    return float(dispatched.group(1)), float(dispatched.group(2)), float(click.group(1))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build_dir")
    parser.add_argument("--former", help="another receiver binary, measured beside this one")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--seconds", type=int, default=3)
    parser.add_argument("--connections", type=int, default=64)
    parser.add_argument("--cpu", type=int, default=2, help="the processor the servers run on")
    parser.add_argument("--client-cpus", default="3-5", help="the processors of the load generators")
    args = parser.parse_args()

    binary = os.path.join(args.build_dir, "corvane")
    data = tempfile.mkdtemp(prefix="corvane-side-")
    receiver_env = {"LOCALAPPDATA": data, "CORVANE_HOST": "127.0.0.1", "CORVANE_PLATFORM": "virtual"}
    servers = [("receiver", [binary, "--headless"], receiver_env)]
    if args.former:
        servers.append(("former receiver", [args.former, "--headless"], receiver_env))
    have_reference = subprocess.run(["/usr/bin/python3", "-c", "import uvicorn, httptools, uvloop"],
                                    capture_output=True).returncode == 0
    if have_reference:
        app_dir = tempfile.mkdtemp(prefix="corvane-reference-")
        with open(os.path.join(app_dir, "reference_app.py"), "w") as f:
            f.write(REFERENCE_APP)
        servers.append(("reference (uvicorn)", [
            "/usr/bin/python3", "-m", "uvicorn", "--app-dir", app_dir, "reference_app:app",
            "--host", "127.0.0.1", "--port", "{port}", "--http", "httptools", "--loop", "uvloop",
            "--no-access-log", "--log-level", "warning"], {}))
    else:
        print("reference left out: python3-uvicorn, python3-httptools or python3-uvloop missing")
    has_wrk = shutil.which("wrk") is not None
    if not has_wrk:
        print("wrk not installed (Debian's wrk package): no HTTP throughput figures")

    figures = {name: {"rps": [], "startup_ms": [], "idle_mib": [], "cpu_share": []} for name, _, _ in servers}
    for _ in range(args.rounds):
        for name, argv, env in servers:
            with Server(name, argv, env, args.cpu) as server:
                f = figures[name]
                f["startup_ms"].append(server.startup_s * 1000)
                f["idle_mib"].append(server.idle_mib)
                if has_wrk:
                    before = cpu_seconds(server.proc.pid)
                    f["rps"].append(wrk(server.port, args.seconds, args.connections, 2, args.client_cpus))
                    f["cpu_share"].append((cpu_seconds(server.proc.pid) - before) / args.seconds)

    med = lambda v: statistics.median(v) if v else float("nan")
    print(f"medians of {args.rounds} rounds; servers pinned to processor {args.cpu}, "
          f"wrk on {args.client_cpus}, {args.connections} connections, {args.seconds} s each")
    base = figures["receiver"]
    for name, _, _ in servers:
        f = figures[name]
        per_cpu = [r / max(c, 1e-9) for r, c in zip(f["rps"], f["cpu_share"])]
        f["per_cpu"] = per_cpu
        line = (f"{name:22s} GET /api/status {med(f['rps']):8.0f}/s (server CPU {100 * med(f['cpu_share']):3.0f}%,"
                f" {med(per_cpu):6.0f} per CPU second)"
                f"  start-up {med(f['startup_ms']):6.1f} ms  idle {med(f['idle_mib']):5.1f} MiB")
        if name != "receiver" and f["rps"]:
            line += (f"  | receiver/{name.split()[0]}: {med(base['rps']) / med(f['rps']):.2f}x requests, "
                     f"{med(base['per_cpu']) / med(per_cpu):.2f}x per CPU second, "
                     f"{med(f['startup_ms']) / med(base['startup_ms']):.1f}x faster start, "
                     f"{med(f['idle_mib']) / med(base['idle_mib']):.1f}x less memory")
        print(line)

    bench = os.path.join(args.build_dir, "bench", "control_bench")
    if os.path.exists(bench):
        binaries = [("receiver", binary)] + ([("former receiver", args.former)] if args.former else [])
        runs = {name: [] for name, _ in binaries}
        for _ in range(args.rounds):
            for name, path in binaries:
                runs[name].append(control_dispatch(bench, path, args.cpu, args.client_cpus))
        for name, _ in binaries:
            rate = med([r[0] for r in runs[name]])
            cpu = med([r[1] for r in runs[name]])
            click = med([r[2] for r in runs[name]])
            print(f"{name:22s} control dispatch {rate:8.0f}/s, receiver {cpu:5.1f} us CPU per message, "
                  f"click p99 {click:4.0f} us")
        if args.former:
            new_cpu = med([r[1] for r in runs["receiver"]])
            old_cpu = med([r[1] for r in runs["former receiver"]])
            print(f"former/receiver CPU per control message: {old_cpu / new_cpu:.2f}x")
    shutil.rmtree(data, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
