"""The Linux clients of the shared cases: the yorozu host (one `yorozu call --json`
process per case) and the Python module (in this process). Each turns a case's calls
into the values table.matches compares."""
import json
import subprocess

from table import Failed, HRESULTS, has_byref


def _json_value(v):
    vt = v["vt"]
    if vt in (0, 1):
        return None
    if vt == 8209:
        return bytes.fromhex(v["bytes"])
    if vt == 8204:
        return tuple(_json_value(e) for e in v["array"])
    return v.get("int", v.get("num", v.get("bool", v.get("str"))))


def through_host(host, progid, calls):
    words = []
    for method, args, _ in calls:
        words += (["+"] if words else []) + [method] + [a if a != "+" else "s:+" for a in args]
    out = subprocess.run([host, "call", "--json", progid] + words, capture_output=True,
                         text=True, timeout=120).stdout
    results = []
    for (method, args, _), line in zip(calls, out.splitlines()):
        r = json.loads(line)
        if r["hresult"] < 0:
            results.append(Failed(r["hresult"]))
        elif has_byref(args):
            results.append({"ret": _json_value(r["result"]),
                            "out": [_json_value(b) for b in r["byref"]]})
        else:
            results.append(_json_value(r["result"]))
    return results + [Failed(0)] * (len(calls) - len(results))


def _python_value(yorozu, word):
    """The Python value of one host argument form; ref: forms are by reference."""
    if word.startswith("ref:"):
        return _python_value(yorozu, word[4:]) if word != "ref:" else None
    kind, colon, rest = word.partition(":")
    if colon and kind == "s":
        return rest
    if colon and kind == "i":
        return int(rest)
    if colon and kind == "h":
        return yorozu.VARIANT(yorozu.VT_I2, int(rest))
    if colon and kind == "f":
        return float(rest)
    if colon and kind == "b":
        return rest == "true"
    if colon and kind == "x":
        return bytes.fromhex(rest)
    if colon and kind == "t@":
        with open(rest, encoding="utf-8") as f:
            return f.read()
    if word.startswith("@"):
        with open(word[1:], "rb") as f:
            return f.read()
    if word.startswith("[") and word.endswith("]"):
        return [_python_value(yorozu, w) for w in word[1:-1].split(",")] if word != "[]" else []
    return {"empty": yorozu.VARIANT(yorozu.VT_EMPTY, None), "null": None,
            "~": yorozu.Missing}.get(word, word)


def _from_python(v):
    return tuple(_from_python(e) for e in v) if isinstance(v, tuple) else v


def through_module(yorozu, progid, calls):
    try:
        obj = yorozu.Dispatch(progid)
    except yorozu.com_error as e:
        return [Failed(e.hresult)] * len(calls)
    results = []
    for method, args, _ in calls:
        values = [_python_value(yorozu, w) for w in args]
        try:
            if method.lower() in ("codepage", "result") and len(values) == 1:
                setattr(obj, method, values[0])  # a property with one argument is put
                got = None
            elif method.lower() in ("codepage", "result") and not values:
                got = getattr(obj, method)
            else:
                got = getattr(obj, method)(*values)
        except yorozu.com_error as e:
            results.append(Failed(e.hresult))
            continue
        except AttributeError:
            results.append(Failed(HRESULTS["DISP_E_UNKNOWNNAME"]))
            continue
        if has_byref(args):
            # [out] parameters that were passed come back after the result, in order.
            got = got if isinstance(got, tuple) else (got,)
            results.append({"ret": _from_python(got[0]), "out": [_from_python(g) for g in got[1:]]})
        else:
            results.append(_from_python(got))
    return results
