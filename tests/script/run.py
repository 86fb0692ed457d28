#!/usr/bin/python3
"""Runs the shared cases (cases.json) through one client and prints a line per failing
call and "CLIENT: N cases, N passed, N failed".

  run.py host OUT_DIR            the yorozu host of OUT_DIR (one process per case)
  run.py python OUT_DIR          the Python module of OUT_DIR/python, in this process
  run.py wine WIN_OUT            JScript and VBScript under Wine (wine.py): yorozu.dll of
                                 WIN_OUT registered in a private prefix

Each run has its own folder (${DIR}) and its own loopback peers. Exit 77 (skipped) when a
peer is missing, unless CI=true: there it fails."""
import functools
import os
import shutil
import sys
import tempfile

import peers
import table

HERE = os.path.dirname(os.path.abspath(__file__))
EXAMPLES = os.path.join(os.path.dirname(os.path.dirname(HERE)), "examples")
SKIP = 77


def in_ci():
    return os.environ.get("CI") == "true"


def prepare(folder):
    """The run folder's starting files, the same for every client."""
    os.makedirs(os.path.join(folder, "sub"))
    with open(os.path.join(folder, "lines.txt"), "w", newline="") as f:
        f.write("alpha 1\nbeta 2\ngamma 3\nalpha 4\n")
    with open(os.path.join(folder, "b.txt"), "w") as f:
        f.write("b")
    os.makedirs(os.path.join(folder, "mail"))


def values_for(run_peers, folder, path):
    """The ${NAME} values as the client sees them; path() maps a Linux path to its name
    on the client's side."""
    v = dict(run_peers)
    for k in ("SMTP_DIR", "FTP_ROOT"):
        if k in v:
            v[k] = path(v[k])
    v.update(DIR=path(folder), EXAMPLES=path(EXAMPLES),
             CJK=path("/usr/lib/python3.11/test/cjkencodings"))
    return v


def run(client, out):
    sides = ("jscript", "vbscript") if client == "wine" else (client,)
    cases = [c for c in table.load() if any(table.applies(c, s) for s in sides)]
    needs = sorted({n for c in cases for n in c.get("needs", [])})
    lacking = peers.missing(needs)
    if lacking:
        print("%s: peers missing: %s" % (client, " ".join(lacking)))
        return 1 if in_ci() else SKIP
    top = tempfile.mkdtemp(prefix="yz-cases-")
    os.chmod(top, 0o755)  # the POP3 and FTP servers' users read below it
    run_peers = peers.Peers(os.path.join(top, "peers"))
    try:
        os.makedirs(run_peers.folder)
        started = run_peers.start(needs)
        folder = os.path.join(top, client)
        prepare(folder)
        if client in ("host", "python"):
            import clients
            if client == "host":
                through = functools.partial(clients.through_host, os.path.join(out, "yorozu"))
            else:
                sys.path.insert(0, os.path.join(out, "python"))
                import yorozu
                through = functools.partial(clients.through_module, yorozu)
            values = values_for(started, folder, lambda p: p)
            results = []
            for c in cases:
                calls = table.substitute(c["calls"], values)
                got = through(c["progid"], calls)
                results.append((c["id"], [(m, w, g) for (m, _, w), g in zip(calls, got)]))
            return 0 if table.report(client, results) else 1
        import wine
        return wine.run_cases(out, top, lambda p: values_for(started, p, wine.windows_path),
                              prepare)
    finally:
        run_peers.stop()
        shutil.rmtree(top, ignore_errors=True)


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("host", "python", "wine"):
        print(__doc__, file=sys.stderr)
        return 2
    if sys.argv[1] != "wine":
        # A registry of the run's own, with the build's component registered by its host.
        reg = tempfile.mkdtemp(prefix="yz-cases-registry-")
        os.environ["YOROZU_REGISTRY"] = os.path.join(reg, "registry")
        os.environ["YOROZU_SYSTEM_REGISTRY"] = os.path.join(reg, "no-system-registry")
        import subprocess
        subprocess.run([os.path.join(sys.argv[2], "yorozu"), "register"], check=True,
                       stdout=subprocess.DEVNULL)
        try:
            return run(sys.argv[1], sys.argv[2])
        finally:
            shutil.rmtree(reg, ignore_errors=True)
    return run("wine", sys.argv[2])


if __name__ == "__main__":
    sys.exit(main())
