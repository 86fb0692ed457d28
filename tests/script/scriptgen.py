"""Writes the shared cases as WSH scripts: JScript for every case it can express, and
VBScript for the cases with by-reference arguments (JScript passes none). Both are
ASCII (Wine's script host runs no UTF-16 file): JScript strings carry \\u escapes; Wine 8's
VBScript has no ChrW, AscW, Split, Join or MidB, so it takes only ASCII cases.

Each call prints one line "R CASE CALL JSON" (its result, {"fails": N} for an error
number, byte arrays as {"md5", "len"} through the component's BinaryWrite and MD5, as a
script cannot read their bytes); the script ends with "YZ-END COUNT", checked by the
harness, since a script that stops at an error still exits 0; it begins with
"YZ-PARSED", which shows that the engine parsed it whole.

A helper object (Yorozu) builds what a script cannot write itself: byte arrays
(ByteArray(HEX, 1)), the bytes of a file (BinaryRead) and, in JScript, arrays of
strings (Split on U+0001)."""
import re

from table import has_byref

PROPERTIES = {"codepage", "result"}
MARKER = "YZ-END"
PARSED = "YZ-PARSED"


class Unexpressible(Exception):
    pass


def _ascii(s):
    return all(32 <= ord(c) < 127 or c in "\r\n\t" for c in s)


def _all_text(obj):
    if isinstance(obj, str):
        yield obj
    elif isinstance(obj, list):
        for o in obj:
            yield from _all_text(o)
    elif isinstance(obj, dict):
        for v in obj.values():
            yield from _all_text(v)


def js_string(s):
    out = []
    for c in s:
        if c in "\"\\":
            out.append("\\" + c)
        elif 32 <= ord(c) < 127:
            out.append(c)
        else:
            out.append("\\u%04x" % ord(c))
    return '"' + "".join(out) + '"'


def vbs_string(s):
    parts, run = [], ""
    for c in s:
        if 32 <= ord(c) < 127:
            run += '""' if c == '"' else c
        else:
            if run:
                parts.append('"' + run + '"')
                run = ""
            parts.append("Chr(%d)" % ord(c))
    if run or not parts:
        parts.append('"' + run + '"')
    return " & ".join(parts)


def _split_array(items):
    return ",".join(items)  # host form "[a,b]": no nesting, no commas inside


def js_arg(word):
    kind, colon, rest = word.partition(":")
    if word.startswith("ref:"):
        raise Unexpressible("by reference")
    if colon and kind == "s":
        return js_string(rest)
    if colon and kind == "i":
        return str(int(rest))
    if colon and kind == "f":
        return repr(float(rest))
    if colon and kind == "b":
        return rest
    if colon and kind == "x":
        if not rest:
            raise Unexpressible("an empty byte array")
        return "H.ByteArray(%s, 1)" % js_string(rest)
    if colon and kind in ("h", "t@"):
        raise Unexpressible(kind)
    if word.startswith("@"):
        return "H.BinaryRead(%s)" % js_string(word[1:])
    if word.startswith("[") and word.endswith("]"):
        items = word[1:-1].split(",") if word != "[]" else []
        if not items or any(":" in i for i in items):
            raise Unexpressible("an array that is not of plain strings")
        return "H.Split(\"/\\u0001/\", %s, -1)" % js_string("\x01".join(items))
    if word == "empty":
        return "undefined"
    if word == "null":
        return "null"
    return js_string(word)


def vbs_arg(word):
    kind, colon, rest = word.partition(":")
    if colon and kind == "s":
        return vbs_string(rest)
    if colon and kind == "i":
        return "CLng(%d)" % int(rest)
    if colon and kind == "h":
        return "CInt(%d)" % int(rest)
    if colon and kind == "f":
        return repr(float(rest))
    if colon and kind == "b":
        return "True" if rest == "true" else "False"
    if colon and kind == "x":
        if not rest:
            raise Unexpressible("an empty byte array")
        return "H.ByteArray(%s, 1)" % vbs_string(rest)
    if colon and kind == "t@":
        raise Unexpressible(kind)
    if word.startswith("@"):
        return "H.BinaryRead(%s)" % vbs_string(word[1:])
    if word.startswith("[") and word.endswith("]"):
        items = word[1:-1].split(",") if word != "[]" else []
        if any(":" in i for i in items):
            raise Unexpressible("an array that is not of plain strings")
        return "Array(%s)" % ", ".join(vbs_string(i) for i in items)
    if word == "empty":
        return "Empty"
    if word == "null":
        return "Null"
    return vbs_string(word)


def _trim_missing(args):
    args = list(args)
    while args and args[-1] == "~":
        args.pop()
    if "~" in args:
        raise Unexpressible("a missing argument before a given one")
    return args


JS_PRELUDE = r"""var H = null;
try { H = new ActiveXObject("Yorozu"); } catch (e) { H = null; }
var TMP = %(tmp)s;
function hex4(n) { var s = n.toString(16); while (s.length < 4) s = "0" + s; return s; }
function str(s) {
  var o = "\"";
  for (var i = 0; i < s.length; i++) {
    var c = s.charCodeAt(i);
    if (c == 34 || c == 92) o += "\\" + s.charAt(i);
    else if (c >= 32 && c < 127) o += s.charAt(i);
    else o += "\\u" + hex4(c);
  }
  return o + "\"";
}
// Wine 8's typeof throws E_NOTIMPL for an array variant: that answer means "unknown".
function kind(v) { try { return typeof v; } catch (e) { return "unknown"; } }
function enc(v) {
  var t = kind(v);
  if (t == "string") return str(v);
  if (t == "number") return String(v);
  if (t == "boolean") return v ? "true" : "false";
  if (t == "undefined" || v === null) return "null";
  if (t == "unknown") {
    var a = null;
    try { a = new VBArray(v).toArray(); } catch (e) { a = null; }
    if (a !== null) {
      var parts = [];
      for (var i = 0; i < a.length; i++) parts.push(enc(a[i]));
      return "[" + parts.join(",") + "]";
    }
    var n = H.BinaryWrite(v, TMP, 0);
    if (n < 0) return "{\"md5\":\"d41d8cd98f00b204e9800998ecf8427e\",\"len\":0}";
    return "{\"md5\":" + str(H.MD5(TMP, 1)) + ",\"len\":" + n + "}";
  }
  return "{\"type\":" + str(t) + "}";
}
function out(c, k, s) { WScript.Echo("R " + c + " " + k + " " + s); }
"""

VBS_PRELUDE = r'''Dim H, TMP
On Error Resume Next
Set H = CreateObject("Yorozu")
On Error Goto 0
TMP = %(tmp)s
Function Str(s)
  Dim o, i, c
  o = """"
  For i = 1 To Len(s)
    c = Asc(Mid(s, i, 1))
    If c = 34 Or c = 92 Then
      o = o & "\" & Mid(s, i, 1)
    ElseIf c >= 32 And c < 127 Then
      o = o & Mid(s, i, 1)
    Else
      o = o & "\u" & Right("000" & Hex(c And 65535), 4)
    End If
  Next
  Str = o & """"
End Function
Function Enc(v)
  Dim i, o, n
  If VarType(v) = 8209 Then
    n = H.BinaryWrite(v, TMP, 0)
    If n < 0 Then
      Enc = "{""md5"":""d41d8cd98f00b204e9800998ecf8427e"",""len"":0}"
    Else
      Enc = "{""md5"":" & Str(H.MD5(TMP, 1)) & ",""len"":" & n & "}"
    End If
  ElseIf IsArray(v) Then
    o = "["
    For i = LBound(v) To UBound(v)
      If i > LBound(v) Then o = o & ","
      o = o & Enc(v(i))
    Next
    Enc = o & "]"
  ElseIf IsEmpty(v) Or IsNull(v) Then
    Enc = "null"
  ElseIf VarType(v) = 8 Then
    Enc = Str(v)
  ElseIf VarType(v) = 11 Then
    If v Then Enc = "true" Else Enc = "false"
  Else
    Enc = CStr(v)
  End If
End Function
Sub Out(c, k, s)
  WScript.Echo "R " & c & " " & k & " " & s
End Sub
Dim o, r, e
'''


def _js_case(n, case):
    lines = ["try { var o = new ActiveXObject(%s); } catch (e) { o = null; out(%d, 0, "
             "\"{\\\"fails\\\":\" + e.number + \"}\"); }" % (js_string(case["progid"]), n),
             "if (o !== null) {"]
    for k, (method, args, _) in enumerate(case["calls"]):
        if has_byref(args):
            raise Unexpressible("by reference")
        args = [js_arg(a) for a in _trim_missing(args)]
        if method.lower() in PROPERTIES and len(args) == 1:
            expr = "(o.%s = %s, undefined)" % (method, args[0])
        elif method.lower() in PROPERTIES and not args:
            expr = "o.%s" % method
        else:
            expr = "o.%s(%s)" % (method, ", ".join(args))
        lines.append("  try { out(%d, %d, enc(%s)); } catch (e) { out(%d, %d, "
                     "\"{\\\"fails\\\":\" + e.number + \"}\"); }" % (n, k, expr, n, k))
    lines.append("}")
    return lines


def _vbs_case(n, case):
    if not all(_ascii(t) for t in _all_text(case["calls"])):
        raise Unexpressible("text beyond ASCII")
    lines = ["On Error Resume Next", "Set o = Nothing", "Err.Clear",
             "Set o = CreateObject(%s)" % vbs_string(case["progid"]),
             "e = Err.Number", "On Error Goto 0",
             "If e <> 0 Then Out %d, 0, \"{\"\"fails\"\":\" & e & \"}\"" % n,
             "If e = 0 Then"]
    for k, (method, args, _) in enumerate(case["calls"]):
        args = _trim_missing(args)
        setup, passed, outs = [], [], []
        for i, a in enumerate(args):
            if a.startswith("ref:"):
                var = "v%d_%d_%d" % (n, k, i)
                setup.append("Dim %s: %s = %s" % (var, var, vbs_arg(a[4:]) if a != "ref:" else "Empty"))
                passed.append(var)
                outs.append(var)
            else:
                passed.append(vbs_arg(a))
        lines += setup
        lines += ["  On Error Resume Next", "  Err.Clear"]
        if method.lower() in PROPERTIES and len(passed) == 1:
            lines += ["  o.%s = %s" % (method, passed[0]), "  r = Empty"]
        elif method.lower() in PROPERTIES and not passed:
            lines.append("  r = o.%s" % method)
        else:
            lines.append("  r = o.%s(%s)" % (method, ", ".join(passed)))
        lines += ["  e = Err.Number", "  On Error Goto 0",
                  "  If e <> 0 Then Out %d, %d, \"{\"\"fails\"\":\" & e & \"}\"" % (n, k)]
        if outs:
            value = ('"{""ret"":" & Enc(r) & ",""out"":[" & %s & "]}"'
                     % ' & "," & '.join("Enc(%s)" % v for v in outs))
        else:
            value = "Enc(r)"
        lines.append("  If e = 0 Then Out %d, %d, %s" % (n, k, value))
    lines.append("End If")
    return lines


def generate(cases, tmp_path):
    """(jscript text, vbscript text, {client: [(case number, case)]}) for the cases;
    tmp_path is the Windows path of a scratch file for byte arrays."""
    # The first line shows that the whole script parsed (both engines parse it first).
    js = ['WScript.Echo("%s");' % PARSED, JS_PRELUDE % {"tmp": js_string(tmp_path)}]
    vbs = ['WScript.Echo "%s"' % PARSED, VBS_PRELUDE % {"tmp": vbs_string(tmp_path)}]
    taken = {"jscript": [], "vbscript": []}
    for n, case in enumerate(cases):
        byref = any(has_byref(a) for _, a, _ in case["calls"])
        client = "vbscript" if byref else "jscript"
        if client not in case.get("only", (client,)):
            continue
        try:
            lines = _vbs_case(n, case) if byref else _js_case(n, case)
        except Unexpressible:
            continue
        (vbs if byref else js).extend(lines)
        taken[client].append((n, case))
    js.append('WScript.Echo("%s %d");' % (MARKER, len(taken["jscript"])))
    vbs.append('WScript.Echo "%s %d"' % (MARKER, len(taken["vbscript"])))
    return "\r\n".join(js) + "\r\n", "\r\n".join(vbs) + "\r\n", taken


def parse(output):
    """{(case, call): JSON text} and the count of the end marker (None if missing)."""
    results, count = {}, None
    for line in output.splitlines():
        m = re.match(r"R (\d+) (\d+) (.*)$", line)
        if m:
            results[(int(m.group(1)), int(m.group(2)))] = m.group(3)
        elif line.startswith(MARKER + " "):
            count = int(line.split()[1])
    return results, count
