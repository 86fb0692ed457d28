"""One table of script-level cases, run both ways: through the yorozu host (one
process, --json) and through the module; both must give the table's values.

A case is a ProgID and its calls in turn on one object, each call a method and its
arguments in the host's forms; the expected value of each call is its result (a
tuple of the result and the final by-reference values when there are any) or the
failing HRESULT."""

import json
import subprocess

import pytest

import yorozu
from conftest import HOST
from yorozu import VARIANT, VT_EMPTY, VT_I2


class Fails:
    def __init__(self, hresult):
        self.hresult = hresult

    def __repr__(self):
        return f"Fails({self.hresult})"


class Elapsed:
    """A time the method measured: any int."""

    def __eq__(self, other):
        return type(other) is int

    def __repr__(self):
        return "ELAPSED"


ELAPSED = Elapsed()
E_FAIL = Fails(-2147467259)
UNKNOWN_NAME = Fails(-2147352570)
TYPE_MISMATCH = Fails(-2147352571)
BAD_PARAM_COUNT = Fails(-2147352562)
NOT_REGISTERED = Fails(-2147221164)

CASES = [
    ("Yorozu", [("CodePage", [], 932), ("Result", [], 0)]),
    ("Yorozu.1", [("CodePage", ["i:65001"], None), ("CodePage", [], 65001)]),
    ("Yorozu", [("CodePage", ["s:932"], None), ("CodePage", [], 932)]),
    ("Yorozu", [("CodePage", ["i:20932"], None), ("CodePage", ["i:-1"], None), ("CodePage", [], 932)]),
    ("Yorozu", [("NoSuchMethod", [], UNKNOWN_NAME), ("CodePage", ["s:abc"], TYPE_MISMATCH),
                ("IsNum", ["1", "2"], BAD_PARAM_COUNT), ("CodePage", [], 932)]),
    ("Yorozu.NoSuch", [("CodePage", [], NOT_REGISTERED)]),
    ("Yorozu", [("Translate", ['tr/a/"/', "abc", "ref:s:xy"], (1, '"bc'))]),
    ("Yorozu", [("Kconv", ["x:e6bca2e5ad97", "i:1", "i:5"], bytes.fromhex("8abf8e9a")),
                ("Kconv", ["x:8abf8e9a", "i:5", "i:1"], "漢字".encode("utf-8"))]),
    ("Yorozu", [("Split", ["/,/", "a,b,,c"], ("a", "b", "", "c"))]),
    ("Yorozu", [("sprintf", ["%05d", "i:42"], "00042"), ("sprintf", ["%u", "h:-1"], "4294967295"),
                ("sprintf", ["%.2f", "f:3.14159"], "3.14"), ("sprintf", ["s:[%s]", "s:i:1"], "[i:1]"),
                ("sprintf", ["%d", "b:true"], E_FAIL), ("sprintf", ["%d", "null"], E_FAIL),
                ("sprintf", ["%d", "[1,2]"], E_FAIL), ("sprintf", ["%d", "empty"], E_FAIL)]),
    ("Yorozu", [("Sort", ["ref:[b,c,a]", "i:0", "i:0", "i:0"], (ELAPSED, ("a", "b", "c")))]),
    ("Yorozu", [("MidB", ["x:616263646566", "i:2", "~"], b"cdef"), ("MidB", ["x:616263", "i:5"], ""),
                ("BinaryConcat", ["x:6162", "x:"], b"ab")]),
    ("Yorozu", [("Execute", ["echo hi", "i:1", "ref:"], (0, "hi\n"))]),
    ("Yorozu", [("IsNum", ["0123"], 1), ("IsNum", ["-1"], 0), ("RepTagChar", ["<a>&"], "&lt;a&gt;&amp;"),
                ("MD5", ["abc"], "900150983cd24fb0d6963f7d28e17f72"), ("HAN2ZEN", ["ｱｲｳ"], "アイウ"),
                ("Base64", ["abc"], "YWJj"), ("ByteArray", ["abc"], b"abc"), ("Debug", ["x"], None)]),
    ("Yorozu.Socket", [("Result", [], 0)]),
]


def python_value(word):
    """The Python value of one host argument form; ref: forms are by reference."""
    if word.startswith("ref:"):
        return python_value(word[4:]) if word != "ref:" else None
    kind, _, rest = word.partition(":")
    if kind == "s" and _:
        return rest
    if kind == "i" and _:
        return int(rest)
    if kind == "h" and _:
        return VARIANT(VT_I2, int(rest))
    if kind == "f" and _:
        return float(rest)
    if kind == "b" and _:
        return rest == "true"
    if kind == "x" and _:
        return bytes.fromhex(rest)
    if word.startswith("[") and word.endswith("]"):
        return [python_value(w) for w in word[1:-1].split(",")] if word != "[]" else []
    return {"empty": VARIANT(VT_EMPTY, None), "null": None, "~": yorozu.Missing}.get(word, word)


def json_value(v):
    vt = v["vt"]
    if vt in (0, 1):
        return None
    if vt == 8209:
        return bytes.fromhex(v["bytes"])
    if vt == 8204:
        return tuple(json_value(e) for e in v["array"])
    return v.get("int", v.get("num", v.get("bool", v.get("str"))))


def through_host(progid, calls):
    words = []
    for method, args, _ in calls:
        words += (["+"] if words else []) + [method] + args
    out = subprocess.run([HOST, "call", "--json", progid] + words, capture_output=True, text=True).stdout
    results = []
    for line in out.splitlines():
        r = json.loads(line)
        if r["hresult"] < 0:
            results.append(("fails", r["hresult"]))
        elif r["byref"]:
            results.append((json_value(r["result"]),) + tuple(json_value(b) for b in r["byref"]))
        else:
            results.append(json_value(r["result"]))
    return results


def through_module(progid, calls):
    try:
        y = yorozu.Dispatch(progid)
    except yorozu.com_error as e:
        return [("fails", e.hresult)] * len(calls)
    results = []
    for method, args, _ in calls:
        values = [python_value(w) for w in args]
        try:
            if len(values) == 1 and method.lower() == "codepage":
                setattr(y, method, values[0])  # a property with one argument is put
                results.append(None)
            elif method in ("CodePage", "Result"):
                results.append(getattr(y, method))
            else:
                results.append(getattr(y, method)(*values))
        except yorozu.com_error as e:
            results.append(("fails", e.hresult))
        except AttributeError:
            results.append(("fails", UNKNOWN_NAME.hresult))
    return results


def expected(calls):
    return [("fails", want.hresult) if isinstance(want, Fails) else want for _, _, want in calls]


@pytest.mark.parametrize("progid, calls", CASES, ids=lambda c: c if isinstance(c, str) else c[0][0])
@pytest.mark.parametrize("way", [through_host, through_module], ids=["host", "module"])
def test_case(way, progid, calls):
    assert way(progid, calls) == expected(calls)
