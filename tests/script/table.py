"""The shared table of script-level cases (cases.json) and how a client's results are
compared with it. Every client (the yorozu host, the Python module, JScript and VBScript
under Wine) reads the same table.

A case: {"id", "progid", "calls": [[METHOD, [ARG...], EXPECTED], ...], optional "only":
[CLIENT...] (behaviour that truly differs by side) and "needs": [PEER...]}. The calls are
made in turn on one object. Arguments are in the host's forms (README: "The yorozu
host"); ${NAME} stands for a value of the run (folders, ports: see Run.values).

EXPECTED, in JSON:
  null                      nothing (VT_EMPTY or VT_NULL)
  N, "TEXT"                 that integer, that string
  {"bytes": "HEX"}          a byte array
  {"array": [E, ...]}       an array, element by element
  {"re": "PATTERN"}         a string that PATTERN matches whole (Python's re)
  {"any": "int"}            any integer (a time the method measured)
  {"fails": NAME or N}      the call fails with that HRESULT
  {"ret": E, "out": [E...]} the result and the final values of the by-reference arguments
"""
import json
import os
import re

HERE = os.path.dirname(os.path.abspath(__file__))
CASES = os.path.join(HERE, "cases.json")
CLIENTS = ("host", "python", "jscript", "vbscript")

HRESULTS = {
    "E_FAIL": -2147467259,
    "E_INVALIDARG": -2147024809,
    "DISP_E_UNKNOWNNAME": -2147352570,
    "DISP_E_TYPEMISMATCH": -2147352571,
    "DISP_E_BADPARAMCOUNT": -2147352562,
    "DISP_E_OVERFLOW": -2147352566,
    "REGDB_E_CLASSNOTREG": -2147221164,
}


def load(path=CASES):
    with open(path, encoding="ascii") as f:
        cases = json.load(f)
    ids = [c["id"] for c in cases]
    dup = {i for i in ids if ids.count(i) > 1}
    if dup:
        raise ValueError("cases listed twice: %s" % ", ".join(sorted(dup)))
    for c in cases:
        for client in c.get("only", []):
            if client not in CLIENTS:
                raise ValueError("%s: unknown client %s" % (c["id"], client))
    return cases


def applies(case, client):
    return client in case.get("only", CLIENTS)


def substitute(obj, values):
    """The case with every ${NAME} replaced by the run's value."""
    if isinstance(obj, str):
        return re.sub(r"\$\{(\w+)\}", lambda m: str(values[m.group(1)]), obj)
    if isinstance(obj, list):
        return [substitute(o, values) for o in obj]
    if isinstance(obj, dict):
        return {k: substitute(v, values) for k, v in obj.items()}
    return obj


def hresult(name):
    return HRESULTS[name] if isinstance(name, str) else name


class Digest:
    """A byte array a script client reports by its MD5 and length (a script cannot
    read the bytes of an array itself)."""

    def __init__(self, md5, length):
        self.md5, self.length = md5, length

    def __repr__(self):
        return "Digest(%s, %d)" % (self.md5, self.length)


class Failed:
    def __init__(self, hresult):
        self.hresult = hresult

    def __repr__(self):
        return "Failed(%d)" % self.hresult


def matches(want, got):
    """Whether a client's value (None, int, float, str, bytes, Digest, tuple, Failed,
    or {"ret", "out"}) is what the table expects."""
    import hashlib

    if isinstance(want, dict):
        if "fails" in want:
            return isinstance(got, Failed) and got.hresult == hresult(want["fails"])
        if isinstance(got, Failed):
            return False
        if "bytes" in want:
            data = bytes.fromhex(want["bytes"])
            if isinstance(got, Digest):
                return got.length == len(data) and got.md5 == hashlib.md5(data).hexdigest()
            return got == data
        if "array" in want:
            return (isinstance(got, tuple) and len(got) == len(want["array"])
                    and all(matches(w, g) for w, g in zip(want["array"], got)))
        if "re" in want:
            return isinstance(got, str) and re.fullmatch(want["re"], got, re.S) is not None
        if "any" in want:
            return isinstance(got, int) and not isinstance(got, bool)
        if "ret" in want:
            return (isinstance(got, dict) and matches(want["ret"], got["ret"])
                    and len(got["out"]) == len(want["out"])
                    and all(matches(w, g) for w, g in zip(want["out"], got["out"])))
        raise ValueError("unknown expected form %r" % want)
    if want is None:
        return got is None
    if isinstance(want, bool) or isinstance(got, bool):
        return want is got
    return type(want) is type(got) and want == got


def has_byref(args):
    return any(a.startswith("ref:") for a in args)


def report(client, results):
    """Prints each failing call and one count line; returns whether all passed.
    results: [(case id, [(method, want, got), ...]), ...]"""
    failed = 0
    for cid, calls in results:
        bad = [(m, w, g) for m, w, g in calls if not matches(w, g)]
        if bad:
            failed += 1
            for m, w, g in bad:
                print("FAIL %s %s %s: expected %r, got %r" % (client, cid, m, w, g))
    print("%s: %d cases, %d passed, %d failed" % (client, len(results), len(results) - failed,
                                                  failed))
    return failed == 0
