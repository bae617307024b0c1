#!/usr/bin/env python3
"""Firmware upload throughput through ser2net on the loopback against the local pty.

One simulator paced at 115200 baud (zentor-sim --baud 115200), ser2net in front of its pty
(an RFC 2217 accepter and a raw one, character delay off), and `zentorctl firmware --reload`
with a package of SIZE bytes, RUNS times on each port. The transfer is timed from zentorctl's
"upgrade to release" line to its "WAIT. DO NOT POWER OFF" line (the image sent, the commit
next), and given as a fraction of the line's 11,520 bytes/s.

Usage: bench/remote_firmware.py [BUILD_DIR] [RUNS] [SIZE]
"""
import hashlib, os, shutil, socket, statistics, subprocess, sys, tempfile, time

build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
size = int(sys.argv[3]) if len(sys.argv) > 3 else 65536
LINE = 11520.0


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def wait_for(path):
    for _ in range(100):
        if os.path.exists(path):
            return
        time.sleep(0.05)
    raise SystemExit("no " + path)


def timed_firmware(work, port):
    env = dict(os.environ, ZENTOR_SERIAL_PORTS=port, XDG_STATE_HOME=os.path.join(work, "state"))
    p = subprocess.Popen([os.path.join(build, "bin", "zentorctl"), "firmware", "--reload"],
                         cwd=work, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    start = end = None
    for line in p.stderr:
        now = time.monotonic()
        if b"upgrade to release" in line and start is None:
            start = now
        if b"WAIT. DO NOT POWER OFF" in line and end is None:
            end = now
    if p.wait() != 0 or start is None or end is None:
        raise SystemExit("firmware through %s failed" % port)
    return end - start


work = tempfile.mkdtemp()
procs = []
try:
    image = bytes((0xFF if i % 2 == 0 else (i * 13) & 0xFF) for i in range(size))
    os.makedirs(os.path.join(work, "firmware"))
    name = "QV740XR_25_%s.bin" % hashlib.md5(image).hexdigest().upper()
    with open(os.path.join(work, "firmware", name), "wb") as f:
        f.write(image)
    link = os.path.join(work, "sim.link")
    procs.append(subprocess.Popen([os.path.join(build, "bin", "zentor-sim"), "--model", "QV740XR",
                                   "--firmware", "25", "--version-after-upgrade", "25", "--baud", "115200", "--reboot-delay", "50",
                                   "--link", link], stdout=subprocess.DEVNULL))
    wait_for(link)
    rfc, raw = free_port(), free_port()
    config = os.path.join(work, "ser2net.yaml")
    with open(config, "w") as f:
        for accepter, port in (("telnet(rfc2217),tcp", rfc), ("tcp", raw)):
            f.write("connection: &c%d\n  accepter: %s,127.0.0.1,%d\n"
                    "  connector: serialdev,%s,115200n81,local\n"
                    "  options:\n    chardelay: false\n" % (port, accepter, port, link))
    procs.append(subprocess.Popen(["/usr/sbin/ser2net", "-n", "-c", config], stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL))
    time.sleep(1)
    print("%d-byte image, simulator paced at 115200 baud" % size)
    for label, port in (("local pty", link), ("rfc2217", "rfc2217://127.0.0.1:%d" % rfc),
                        ("raw TCP", "socket://127.0.0.1:%d" % raw)):
        fractions = []
        for run in range(runs):
            load = open("/proc/loadavg").read().split()[0]
            seconds = timed_firmware(work, port)
            fractions.append(size / seconds / LINE)
            print("  %-10s run %d: %.2f s, %.3f of the line rate (load %s)"
                  % (label, run + 1, seconds, fractions[-1], load))
            time.sleep(0.5)
        print("  %-10s median %.3f" % (label, statistics.median(fractions)))
finally:
    for p in procs:
        p.terminate()
        p.wait()
    shutil.rmtree(work)
