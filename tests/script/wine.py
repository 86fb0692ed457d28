"""The Wine harness of the shared cases: a private WINEPREFIX per run with Wine's settings
of scripts/windows/env.sh (win_wine_env: WINEDEBUG=-all, ja_JP.UTF-8 for the ANSI code
page 932, with a locale compiled for the build when the system has none; no Mono or
Gecko), `wine wineboot -i` (the code page checked), then

  1. Wine's own objects through JScript and VBScript (Scripting.FileSystemObject,
     Scripting.Dictionary, WScript.Echo), and a script that stops at an error, whose
     missing end marker must be noticed: the harness itself is proved on every run;
  2. with yorozu.dll in WIN_OUT: `wine regsvr32` (exit 0), the registrar's keys there,
     the cases as JScript and VBScript (scriptgen.py) through `wine cscript //nologo`,
     each script's end marker checked, `regsvr32 /u` and the keys gone.

Without yorozu.dll only step 1 runs (and the generated scripts are parsed), unless
scripts/windows/deps.sh names yorozu.dll among the folder's modules (the Windows build
then makes it): then its absence fails."""
import json
import os
import re
import shutil
import subprocess
import tempfile
import time

import scriptgen
import table

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(os.path.dirname(HERE))
ENV_SH = os.path.join(TOP, "scripts", "windows", "env.sh")


def windows_path(p):
    return "Z:" + p.replace("/", "\\")


def wine_environment(prefix):
    """This process's environment with Wine's settings for PREFIX, as the shell scripts
    take them: scripts/windows/env.sh's win_wine_env (which compiles a ja_JP.UTF-8 locale
    once when the system has none, about 1 s)."""
    out = subprocess.run(["bash", "-c", '. "$0" && win_wine_env "$1" && env -0', ENV_SH, prefix],
                         check=True, stdout=subprocess.PIPE).stdout
    return dict(os.fsdecode(v).split("=", 1) for v in out.split(b"\0") if b"=" in v)


class Prefix:
    def __init__(self, folder):
        self.env = wine_environment(folder)
        self.folder = folder

    def boot(self):
        """wineboot, then the prefix's ANSI code page checked: 932."""
        os.makedirs(self.folder)
        self.run(["wineboot", "-i"], timeout=180)
        subprocess.run(["wineserver", "-w"], env=self.env, timeout=180,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # One server (and its services) for the whole run, not one per program (~2.5 s
        # each); stop() ends it.
        subprocess.run(["wineserver", "-p"], env=self.env, timeout=60,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        acp = self.key("HKLM\\System\\CurrentControlSet\\Control\\Nls\\CodePage", "ACP")
        if acp != "932":
            raise RuntimeError("the Wine prefix's ANSI code page is %s, not 932" % acp)

    def run(self, argv, timeout=120):
        t0 = time.monotonic()
        # Output through a file, not a pipe: the services Wine starts beside a program
        # live on with the server and would hold a pipe open.
        with tempfile.TemporaryFile() as out:
            r = subprocess.run(["wine"] + argv, env=self.env, stdout=out,
                               stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL,
                               timeout=timeout)
            out.seek(0)
            text = out.read().decode("ascii", "replace").replace("\r\n", "\n")
        if os.environ.get("YZ_WINE_TRACE"):
            print("  %.2f s: wine %s" % (time.monotonic() - t0, " ".join(argv)))
        return r.returncode, text

    def cscript(self, path):
        return self.run(["cscript", "//nologo", windows_path(path)])

    def key(self, key, value=None):
        """The data of a value of a registry key (the default value without VALUE), or
        None when the key or the value is missing."""
        argv = ["reg", "query", key] + (["/v", value] if value else ["/ve"])
        rc, out = self.run(argv)
        if rc != 0:
            return None
        for line in out.splitlines():
            m = re.match(r"\s+(\S.*?)\s+REG_\w+\s+(.*)$", line)
            if m:
                return m.group(2).strip()
        return None

    def stop(self):
        # The prefix's own wineserver (and every program of the prefix) ends.
        subprocess.run(["wineserver", "-k"], env=self.env, timeout=60)


def _write(path, text):
    with open(path, "w", encoding="ascii", newline="") as f:
        f.write(text)


PROOF_JS = r"""var fso = new ActiveXObject("Scripting.FileSystemObject");
var path = %(path)s;
var f = fso.CreateTextFile(path, true, true);
f.WriteLine("\u6f22\u5b57 \uff71 abc");
f.Close();
var back = fso.OpenTextFile(path, 1, false, -1).ReadLine();
WScript.Echo(back == "\u6f22\u5b57 \uff71 abc" ? "fso ok" : "fso wrong " + escape(back));
WScript.Echo("len " + back.length);
WScript.Echo("YZ-END 2");
"""

PROOF_VBS = r"""Dim d
Set d = CreateObject("Scripting.Dictionary")
d.Add "b", 2
d.Add "a", 1
WScript.Echo "dictionary " & d.Count & " " & d.Item("a")
WScript.Echo "YZ-END 1"
"""

BROKEN_JS = r"""WScript.Echo("before");
var x = new ActiveXObject("No.Such.Object");
WScript.Echo("YZ-END 0");
"""


# The generated scripts' own plumbing (arguments, results, errors, by-reference values)
# on a Wine object, in the table's form. (Arrays and byte arrays need the component: Wine
# 8's Scripting.Dictionary answers Keys and Items with E_NOTIMPL.)
PROOF_CASES = [
    {"id": "dictionary", "progid": "Scripting.Dictionary", "calls": [
        ["Add", ["a", "\u6f22\u5b57 \"q\" \\"], None], ["Add", ["b", "i:7"], None],
        ["Exists", ["a"], True], ["Item", ["a"], "\u6f22\u5b57 \"q\" \\"], ["Item", ["b"], 7],
        ["Add", ["a", "again"], {"fails": -2146827831}],
        ["NoSuchMethod", [], {"fails": -2146827850}]]},
    {"id": "dictionary-byref", "progid": "Scripting.Dictionary", "calls": [
        ["Add", ["k", "ref:s:v"], {"ret": None, "out": ["v"]}], ["Exists", ["k"], True]]},
    {"id": "no-such-class", "progid": "No.Such.Class", "calls": [["Count", [], {"fails": -2146827859}]],
     "only": ["jscript"]},
]


def run_scripts(prefix, work, cases, tag):
    """Writes the cases as TAG.js and TAG.vbs, runs both and compares; returns whether
    every case passed (the per-case lines and counts printed) and the failures."""
    js, vbs, taken = scriptgen.generate(cases, windows_path(os.path.join(work, tag + ".tmp")))
    ok, failures = True, []
    for client, text, ext in (("jscript", js, "js"), ("vbscript", vbs, "vbs")):
        path = os.path.join(work, "%s.%s" % (tag, ext))
        _write(path, text)
        rc, out = prefix.cscript(path)
        got, count = scriptgen.parse(out)
        if count != len(taken[client]):
            failures.append("%s %s: the script stopped before its end (exit %d):\n%s"
                            % (tag, client, rc, out[-2000:]))
        results = []
        for n, case in taken[client]:
            calls = [(m, w, _value(got[(n, k)]) if (n, k) in got else None)
                     for k, (m, _, w) in enumerate(case["calls"])]
            if (n, 1) not in got and "fails" in got.get((n, 0), ""):
                calls = calls[:1]  # the object could not be created
            results.append((case["id"], calls))
        ok = table.report(client if tag == "cases" else "%s (%s)" % (client, tag), results) and ok
    return ok, failures


def prove(prefix, folder):
    """Step 1: Wine's own objects; returns the failures."""
    failures = []
    _write(os.path.join(folder, "proof.js"), PROOF_JS % {
        "path": scriptgen.js_string(windows_path(os.path.join(folder, "proof.txt")))})
    _write(os.path.join(folder, "proof.vbs"), PROOF_VBS)
    _write(os.path.join(folder, "broken.js"), BROKEN_JS)
    rc, out = prefix.cscript(os.path.join(folder, "proof.js"))
    if out.split("\n")[:3] != ["fso ok", "len 8", "YZ-END 2"]:
        failures.append("JScript with Scripting.FileSystemObject: %r (exit %d)" % (out, rc))
    rc, out = prefix.cscript(os.path.join(folder, "proof.vbs"))
    if out.split("\n")[:2] != ["dictionary 2 1", "YZ-END 1"]:
        failures.append("VBScript with Scripting.Dictionary: %r (exit %d)" % (out, rc))
    rc, out = prefix.cscript(os.path.join(folder, "broken.js"))
    _, count = scriptgen.parse(out)
    if count is not None or "before" not in out:
        failures.append("a script stopped by an error was not noticed: %r" % out)
    print("wine harness: %d of 3 checks on Wine's own objects passed (a script error "
          "exits %d, caught by its missing end marker)" % (3 - len(failures), rc))
    ok, more = run_scripts(prefix, folder, PROOF_CASES, "proof-table")
    return failures + more + ([] if ok else ["the generated scripts on Wine's own objects"])


def component_required():
    """Whether the Windows build makes yorozu.dll (scripts/windows/deps.sh lists it)."""
    with open(os.path.join(TOP, "scripts/windows/deps.sh")) as f:
        return re.search(r"^WIN_(ROOT_DLLS|COMPONENT_MODULES)=.*\byorozu\.dll", f.read(), re.M) is not None


# The registrar's entries: ProgID, its description and whether the class's key holds
# a TypeLib value (the main class's has none).
CLASSES = (("Yorozu", "Yorozu Class", False), ("Yorozu.Socket", "Socket Class", True),
           ("Yorozu.FTP", "FTP Class", True))


def registered(prefix, dll):
    """What differs from the registrar's entries after regsvr32: the ProgIDs and their
    .1 forms (description, CLSID, CurVer), each class's key (description, ProgID,
    VersionIndependentProgID, Programmable, InprocServer32 with the library's full path
    and ThreadingModel Both, TypeLib only for the socket and FTP classes) and the type
    library's own key."""
    wrong = []

    def want(key, value, expected):
        got = prefix.key(key, value)
        if got != expected:
            wrong.append("%s %s is %r, not %r" % (key, value or "(default)", got, expected))
        return got

    for progid, text, has_typelib in CLASSES:
        want("HKCR\\" + progid, None, text)
        want("HKCR\\%s.1" % progid, None, text)
        want("HKCR\\%s\\CurVer" % progid, None, progid + ".1")
        clsid = want("HKCR\\%s\\CLSID" % progid, None, prefix.key("HKCR\\%s.1\\CLSID" % progid))
        if not clsid:
            wrong.append("HKCR\\%s\\CLSID missing" % progid)
            continue
        base = "HKCR\\CLSID\\" + clsid
        want(base, None, text)
        want(base + "\\ProgID", None, progid + ".1")
        want(base + "\\VersionIndependentProgID", None, progid)
        if prefix.run(["reg", "query", base + "\\Programmable"])[0] != 0:
            wrong.append(base + "\\Programmable missing")
        path = prefix.key(base + "\\InprocServer32")
        if not path or path.lower() != windows_path(dll).lower():
            wrong.append("%s\\InprocServer32 is %r" % (base, path))
        want(base + "\\InprocServer32", "ThreadingModel", "Both")
        libid = prefix.key(base + "\\TypeLib")
        if bool(libid) != has_typelib:
            wrong.append("%s\\TypeLib is %r" % (base, libid))
        if libid and prefix.run(["reg", "query", "HKCR\\TypeLib\\" + libid])[0] != 0:
            wrong.append("HKCR\\TypeLib\\%s missing" % libid)
    return wrong


def class_keys(prefix):
    # The classes' keys, which regsvr32 /u removes; the type library's registration stays.
    keys = []
    for progid, _, _ in CLASSES:
        clsid = prefix.key("HKCR\\%s\\CLSID" % progid)
        keys += ["HKCR\\" + progid, "HKCR\\%s.1" % progid] + (["HKCR\\CLSID\\" + clsid] if clsid else [])
    return keys


def unregistered(prefix, keys):
    return ["%s still there" % k for k in keys if prefix.run(["reg", "query", k])[0] == 0]


def _value(text):
    def conv(v):
        if isinstance(v, list):
            return tuple(conv(e) for e in v)
        if isinstance(v, dict):
            if "fails" in v:
                return table.Failed(v["fails"])
            if "md5" in v:
                return table.Digest(v["md5"], v["len"])
            if "ret" in v:
                return {"ret": conv(v["ret"]), "out": [conv(o) for o in v["out"]]}
        if isinstance(v, float) and v.is_integer():
            return int(v)
        return v
    try:
        return conv(json.loads(text))
    except ValueError:
        return "unreadable: " + text


def run_cases(win_out, top, values_for, prepare):
    if not shutil.which("wine"):
        print("wine: not installed")
        return 1 if os.environ.get("CI") == "true" else 77
    prefix = Prefix(os.path.join(top, "wineprefix"))
    work = os.path.join(top, "harness")
    os.makedirs(work)
    try:
        prefix.boot()
        failures = prove(prefix, work)
        dll = os.path.join(os.path.abspath(win_out), "yorozu.dll")
        folder = os.path.join(top, "scripts")
        prepare(folder)
        values = values_for(folder)
        cases = [dict(c, calls=table.substitute(c["calls"], values)) for c in table.load()]
        if not os.path.exists(dll):
            # The generated scripts still parse: each prints its first line, then stops
            # where it creates the component.
            js, vbs, taken = scriptgen.generate(cases, "Z:\\unused")
            for client, text, ext in (("jscript", js, "js"), ("vbscript", vbs, "vbs")):
                path = os.path.join(work, "cases." + ext)
                _write(path, text)
                rc, out = prefix.cscript(path)
                if not out.startswith(scriptgen.PARSED):
                    failures.append("%s: the generated script does not parse" % client)
                print("%s: %d cases written, parsed by Wine's engine; not run (no yorozu.dll)"
                      % (client, len(taken[client])))
            print("wine: no %s: the harness ran on Wine's own objects only" % dll)
            if component_required():
                failures.append("%s missing, though scripts/windows/deps.sh lists it" % dll)
            for f in failures:
                print("FAIL " + f)
            return 1 if failures else 0
        rc, out = prefix.run(["regsvr32", "/s", windows_path(dll)])
        wrong = ["regsvr32 exited %d" % rc] if rc else registered(prefix, dll)
        for w in wrong:
            failures.append("after regsvr32: " + w)
        keys = class_keys(prefix)
        if not wrong:
            print("wine: regsvr32 wrote the registrar's entries (%d keys checked with reg query)"
                  % len(keys))
        ok, more = run_scripts(prefix, work, cases, "cases")
        failures += more
        rc, _ = prefix.run(["regsvr32", "/s", "/u", windows_path(dll)])
        gone = ["regsvr32 /u exited %d" % rc] if rc else unregistered(prefix, keys)
        failures += ["after regsvr32 /u: " + g for g in gone]
        if not gone:
            print("wine: regsvr32 /u removed them (%d keys gone)" % len(keys))
        for f in failures:
            print("FAIL " + f)
        return 0 if ok and not failures else 1
    finally:
        prefix.stop()
