"""The Yorozu component in process, late bound, as pywin32's win32com.client has it.

    import yorozu
    y = yorozu.Dispatch("Yorozu")
    y.CodePage = 65001
    y.Kconv("漢字".encode("utf-8"), 1)       # -> bytes in Shift_JIS

Methods and properties are found by name without regard to case; dir() and help()
show them from the type information. Conversions: str <-> VT_BSTR, int <-> VT_I4
(VT_I8 beyond 32 bits, refused by a long parameter), float <-> VT_R8, bool <->
VT_BOOL, None -> VT_NULL (VT_EMPTY and VT_NULL come back as None), bytes, bytearray
and memoryview -> VT_ARRAY|VT_UI1 (back as bytes), list and tuple ->
VT_ARRAY|VT_VARIANT (back as tuples). Leave optional arguments out or pass Missing;
VARIANT(vt, value) gives an explicit type. A method with [out] or [in,out] parameters
returns (result, final value of each such parameter...). A failed call raises
com_error(hresult, strerror, excepinfo, argerror).
"""

from ._yorozu import CDispatch, Dispatch, Method, _setup

__all__ = ["Dispatch", "CDispatch", "Method", "VARIANT", "Missing", "Empty", "com_error"]

VT_EMPTY, VT_NULL, VT_I2, VT_I4, VT_R4, VT_R8 = 0, 1, 2, 3, 4, 5
VT_BSTR, VT_ERROR, VT_BOOL, VT_VARIANT, VT_UI1, VT_I8 = 8, 10, 11, 12, 17, 20
VT_ARRAY, VT_BYREF = 0x2000, 0x4000


class com_error(Exception):
    """A failed call: args are (hresult, strerror, excepinfo, argerror).

    hresult is the signed 32-bit HRESULT, strerror its text, excepinfo None or the
    tuple (wCode, source, description, helpfile, helpcontext, scode), argerror the
    0-based position of the failing argument in the call, or None.
    """

    def __init__(self, hresult, strerror, excepinfo=None, argerror=None):
        super().__init__(hresult, strerror, excepinfo, argerror)
        self.hresult = hresult
        self.strerror = strerror
        self.excepinfo = excepinfo
        self.argerror = argerror

    def __str__(self):
        text = f"{self.strerror} (HRESULT 0x{self.hresult & 0xFFFFFFFF:08X})"
        if self.argerror is not None:
            text += f", argument {self.argerror}"
        return text


class _MissingType:
    """An optional argument left out (VT_ERROR holding DISP_E_PARAMNOTFOUND)."""

    _instance = None

    def __new__(cls):
        if cls._instance is None:
            cls._instance = super().__new__(cls)
        return cls._instance

    def __repr__(self):
        return "yorozu.Missing"

    def __reduce__(self):
        return "Missing"


Missing = _MissingType()


class VARIANT:
    """A value with an explicit type: VARIANT(VT_I2, 5), VARIANT(VT_BYREF | VT_VARIANT, x).

    A VT_BYREF value is passed by reference; after the call, .value holds the final one.
    """

    __slots__ = ("varianttype", "value")

    def __init__(self, vt, value):
        self.varianttype = vt
        self.value = value

    def __repr__(self):
        return f"VARIANT({self.varianttype!r}, {self.value!r})"


# VT_EMPTY, as pywin32's pythoncom.Empty.
Empty = VARIANT(VT_EMPTY, None)

_setup(com_error, Missing, VARIANT)
