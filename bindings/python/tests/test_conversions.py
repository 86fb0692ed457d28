"""The conversions between Python values and VARIANTs, both ways, and the calling
conventions: names in any case, optional and keyword arguments, out parameters,
explicit types, dir() and help()."""

import os
import pathlib
import pydoc
import subprocess

import pytest

import yorozu
from conftest import HOST
from yorozu import VARIANT, VT_BOOL, VT_BSTR, VT_BYREF, VT_I2, VT_I4, VT_R8, VT_VARIANT

# Sort leaves a value that is not an array untouched in its [in,out] parameter: what
# comes back is what the component held.
ROUND_TRIP = [
    (0, 0),
    (-(2**31), -(2**31)),
    (2**31 - 1, 2**31 - 1),
    (2**40, 2**40),            # VT_I8 where the parameter is a VARIANT
    (1.5, 1.5),
    (True, True),
    (False, False),
    (None, None),
    (yorozu.Empty, None),
    ("", ""),
    ("abc", "abc"),
    ("漢字ｱ", "漢字ｱ"),
    ("😀", "😀"),               # a pair of surrogates in the BSTR
    ("\uffff", "\uffff"),      # the last unit of 16 bits
    ("😀\uffff", "😀\uffff"),  # the same, beside a character of 32 bits
    ("é", "é"),                # beyond ASCII, within one byte a character
    ("\ud800x", "\ud800x"),    # a lone surrogate is kept
    ("a\0b", "a\0b"),          # a NUL inside a BSTR is kept by the variant
    (b"", b""),
    (b"\x00\xff", b"\x00\xff"),
    (bytearray(b"ab"), b"ab"),
    (memoryview(b"xyz")[1:], b"yz"),
    ([1, "a", b"b", None, [2.5, [True]]], (1, "a", b"b", None, (2.5, (True,)))),
    ((), ()),
]


@pytest.mark.parametrize("value, back", ROUND_TRIP, ids=repr)
def test_values_come_back_as_they_went(y, value, back):
    result = y.Sort(value, 0, 0, 0)[1]
    assert result == back and type(result) is type(back)
    if type(back) is str:  # a well-formed str, whose UTF-8 is right
        assert result.encode("utf-8", "surrogatepass") == back.encode("utf-8", "surrogatepass")


# What the component makes of each kind: sprintf takes an integer for %d, a double
# for %f, a string for %s, and fails (E_FAIL) for booleans, arrays and null.
TYPES = [
    (42, "%05d", "00042"),
    (-(2**31), "%d", "-2147483648"),  # the least VT_I4
    (-(2**31) - 1, "%d", None),       # VT_I8, which sprintf does not take
    (3.14159, "%.2f", "3.14"),
    ("abc", "[%s]", "[abc]"),
    (VARIANT(VT_I2, -1), "%u", "4294967295"),
    (VARIANT(VT_BSTR, 12), "[%s]", "[12]"),
    (VARIANT(VT_R8, 2), "%.1f", "2.0"),
    (VARIANT(VT_BYREF | VT_VARIANT, 7), "%d", "7"),
    (True, "%d", None),
    (None, "%d", None),
    (yorozu.Empty, "%d", None),
    ([1], "%d", None),
    (b"1", "%d", None),
]


@pytest.mark.parametrize("value, fmt, text", TYPES, ids=repr)
def test_the_component_sees_the_type(y, value, fmt, text):
    if text is None:
        with pytest.raises(yorozu.com_error) as e:
            y.sprintf(fmt, value)
        assert e.value.hresult == -2147467259  # E_FAIL
    else:
        assert y.sprintf(fmt, value) == text


def test_an_int_beyond_32_bits_is_refused_where_the_parameter_is_a_long(y):
    with pytest.raises(yorozu.com_error) as e:
        y.MidB(b"abc", 2**32)
    assert (e.value.hresult, e.value.argerror) == (-2147352566, 1)  # DISP_E_OVERFLOW
    assert "parameter start (a long: -2147483648 to 2147483647)" in e.value.strerror
    with pytest.raises(OverflowError):
        y.Sort(2**70, 0, 0, 0)
    with pytest.raises(OverflowError):
        y.Sort(VARIANT(VT_I2, 70000), 0, 0, 0)


def test_results_take_their_python_form(y):
    assert y.Kconv("漢字".encode("utf-8"), 1, 5) == "漢字".encode("cp932")
    assert y.Split("/,/", "a,b,,c") == ("a", "b", "", "c")
    assert y.IsNum("0123") == 1 and type(y.IsNum("1")) is int
    assert y.RepTagChar("<a>&") == "&lt;a&gt;&amp;"
    assert y.MidB(b"abc", 5) == ""  # past the end: the empty string, as a VT_BSTR
    assert y.Debug("x") is None       # no result


def test_names_in_any_case(y):
    y.codepage = 65001
    assert y.CODEPAGE == 65001 and y.CodePage == 65001
    y.CodePage = -1
    assert y.codePage == 932
    assert y.kconv("ｱ".encode("utf-8"), 1, 5) == b"\xb1"


def test_optional_arguments_left_out_given_as_missing_or_by_keyword(y):
    data = "ア".encode("utf-8")
    expected = b"\x83\x41"
    assert y.Kconv(data, 1, 5) == expected
    detected = y.Kconv(data, 1, 0)  # the default: detection
    assert y.Kconv(data, 1) == detected
    assert y.Kconv(data, 1, yorozu.Missing) == detected
    assert y.Kconv(indata=data, OUTTYPE=1) == detected
    assert y.Kconv(data, outtype=1, intype=5) == expected
    assert y.Kconv(data, intype=5, outtype=1) == expected
    assert y.MidB(b"abcdef", 2) == b"cdef"
    assert y.MidB(b"abcdef", 2, yorozu.Missing) == b"cdef"
    assert y.GetTempFile().startswith("/")
    assert type(yorozu.Missing)() is yorozu.Missing
    with pytest.raises(yorozu.com_error) as e:  # a parameter that is not optional
        y.MidB(b"abc", yorozu.Missing)
    assert (e.value.hresult, e.value.argerror) == (-2147352561, 1)  # DISP_E_PARAMNOTOPTIONAL
    with pytest.raises(TypeError, match="no parameter 'nosuch'"):
        y.Kconv(data, nosuch=1)
    with pytest.raises(TypeError, match="two values"):
        y.Kconv(data, 1, outtype=1)


def test_out_parameters_come_back_in_a_tuple(y):
    assert y.Translate("tr/a-c/A-C/", "abcd") == (3, "ABCd")
    assert y.Translate("tr/a/b/", "aaa", "ignored") == (3, "bbb")
    assert y.Sort(["b", "c", "a"], 0, 0, 0)[1] == ("a", "b", "c")
    assert y.Sort(["b", "c", "a"], 1, 0, 0)[1] == ("c", "b", "a")
    assert y.Execute("echo hi", 1, None) == (0, "hi\n")
    assert y.Execute("echo hi", 1) == (0, "hi\n")
    # An explicit reference also gets its final value.
    ref = VARIANT(VT_BYREF | VT_VARIANT, ["z", "y"])
    assert y.Sort(ref, 0, 0, 0)[1] == ("y", "z")
    assert ref.value == ("y", "z")
    # A pure [out] parameter starts empty, whatever was passed: Read leaves it as it is
    # when there is no connection.
    assert yorozu.Dispatch("Yorozu.Socket").Read("passed") == (10057, None)
    for vt, value in ((VT_I4, 5), (yorozu.VT_I8, 2**40), (VT_BSTR, "漢字"), (VT_R8, 0.5), (VT_BOOL, True)):
        ref = VARIANT(VT_BYREF | vt, value)
        assert y.Sort(ref, 0, 0, 0)[1] == value
        assert ref.value == value


def test_dir_and_help_show_the_type_information(y):
    names = dir(y)
    for name in ("Kconv", "CodePage", "Result", "Translate", "MD5", "sprintf"):
        assert name in names
    text = pydoc.render_doc(y, renderer=pydoc.plaintext)
    assert "IYorozu" in text
    assert "Kconv(indata: VARIANT, outtype: int, intype: int = 0) -> VARIANT" in text
    assert "Translate(regstr: str, target: str, [in,out] out: VARIANT) -> (int, out)" in text
    assert "property CodePage -> int" in text
    assert "read-only property Result -> int" in text
    method = pydoc.render_doc(y.Kconv, renderer=pydoc.plaintext)
    assert "Kconv(indata: VARIANT, outtype: int, intype: int = 0)" in method and "ﾒｿｯﾄﾞ Kconv" in method
    for line in ("indata: any value", "outtype: int (32 bits)", "intype: int (32 bits); optional, 0 when left out"):
        assert line in method
    # The meaning of the codes, as the host's `yorozu methods` gives it.
    host = subprocess.run([HOST, "methods", "Yorozu", "Kconv"], capture_output=True, text=True, check=True).stdout
    notes = host.splitlines()[2:]
    assert notes and all(n.strip() in method for n in notes), (notes, method)
    out = pydoc.render_doc(yorozu.Dispatch("Yorozu.Socket").Read, renderer=pydoc.plaintext)
    assert "data: any value; [out]: comes back in the tuple, need not be given" in out
    assert y.kconv.__name__ == "Kconv"
    assert repr(y) == "<COMObject Yorozu>"


def test_paths_are_taken_as_their_text(y, tmp_path):
    (tmp_path / "a.txt").write_bytes(b"12345")

    class BytesPath:
        def __fspath__(self):
            return os.fsencode(tmp_path / "a.txt")

    assert y.FileCheck(tmp_path / "a.txt") == y.FileCheck(str(tmp_path / "a.txt")) == 5
    assert y.FileCheck(BytesPath()) == 5
    assert y.Sort([pathlib.PurePath("b"), "a"], 0, 0, 0)[1] == ("a", "b")


def test_a_dispatch_object_passes_through():
    d = yorozu.Dispatch("Yorozu")
    assert yorozu.Dispatch(d) is d
    s = yorozu.Dispatch("Yorozu.Socket")
    assert s.Result == 0 and "ReadLine" in dir(s)


def _outcome(call):
    try:
        return "value", call()
    except yorozu.com_error as e:
        return "com_error", e.args


def _explicit(a):
    if type(a) is str:
        return VARIANT(VT_BSTR, a)
    if type(a) is int and -(2**31) <= a < 2**31:
        return VARIANT(VT_I4, a)
    return a


# Short str and int arguments of the brief members are laid out on the stack; the same
# values given as explicit VARIANTs take the general path. Both must see the same text
# (widened, with its length and any NUL), the same numbers, and fail alike.
BRIEF_CASES = [
    ("IsNum", ("123",)), ("IsNum", ("",)), ("IsNum", ("１２３",)), ("IsNum", ("1\x002",)),
    ("IsNum", ("9" * 64,)), ("IsNum", ("9" * 65,)), ("IsNum", ("12😀",)), ("IsNum", (12,)),
    ("StrConv", ("abc", 1)), ("StrConv", ("ｱｲｳ", 4)), ("StrConv", ("é\udc80z", 2)),
    ("StrConv", ("abc", 2**31 - 1)), ("StrConv", ("abc", -(2**31))), ("StrConv", ("abc", 2**40)),
    ("StrConv", (5, "1")), ("StrConv", ("abc",)), ("StrConv", ("a", 1, 2)),
    ("HAN2ZEN", ("ｱｲ<&>" * 12,)), ("RepTagChar", ("<a href=\"x\">&",)), ("MD5", ("a\0b", 0)),
    ("Base64", ("漢字" * 32, 0)), ("Space", ()), ("Space", (3,)),
]


@pytest.mark.parametrize("name, args", BRIEF_CASES, ids=repr)
def test_brief_calls_see_what_the_general_path_sees(y, name, args):
    method = getattr(y, name)
    assert _outcome(lambda: method(*args)) == _outcome(lambda: method(*map(_explicit, args)))
