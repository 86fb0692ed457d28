"""Bad input gives a Python exception, never a crash of the interpreter: wrong counts
and types, unknown names, ProgIDs and registries that do not serve, arguments whose
own methods raise, and lists that hold themselves."""

import os
import subprocess
import sys
import textwrap

import pytest

import yorozu
from conftest import HOST, OUT

E_FAIL = -2147467259
E_OUTOFMEMORY = -2147024882
DISP_E_TYPEMISMATCH = -2147352571
DISP_E_BADPARAMCOUNT = -2147352562
REGDB_E_CLASSNOTREG = -2147221164
REGDB_E_READREGDB = -2147221168


class RaisingStr:
    def __str__(self):
        raise RuntimeError("__str__ was called")

    __repr__ = __str__


class StrWithRaisingStr(str):
    def __str__(self):
        raise RuntimeError("__str__ was called")


class ListWithRaisingLen(list):
    def __len__(self):
        raise RuntimeError("__len__ was called")

    def __iter__(self):
        raise RuntimeError("__iter__ was called")


def test_wrong_argument_counts(y):
    # 8 arguments fit the call's own array, 9 and more are put on the heap; up to 64
    # reach the component, which counts them. Former bug, mended in 8c1253c: more than 8
    # were cleared after their storage was freed (seen by the sanitized run).
    strings = [f"argument {i}" * 100 for i in range(64)]
    for call in (lambda: y.Kconv(), lambda: y.IsNum("1", 2), lambda: y.Space(1), lambda: y.sprintf(*strings[:8]),
                 lambda: y.sprintf(*strings[:9]), lambda: y.sprintf(*strings)):
        with pytest.raises(yorozu.com_error) as e:
            call()
        assert e.value.hresult == DISP_E_BADPARAMCOUNT and e.value.argerror is None
        assert str(e.value).endswith("(HRESULT 0x8002000E)")  # unsigned, as Windows writes it
    assert y.IsNum("12") == 1
    for call in (lambda: y.IsNum(*range(100)), lambda: y.sprintf(*strings, "one more"),
                 lambda: y.sprintf(*strings, format="%s")):
        with pytest.raises(TypeError, match="too many"):
            call()


@pytest.mark.parametrize(
    "call, index",
    [
        (lambda y: y.Kconv(b"x", "five"), 1),
        (lambda y: y.MidB(b"abc", 1, "x"), 2),
        (lambda y: y.IsNum(b"123"), 0),
        (lambda y: y.FGrep("/nonexistent", "/a/", [1]), 2),
    ],
)
def test_type_mismatch_names_the_argument(y, call, index):
    with pytest.raises(yorozu.com_error) as e:
        call(y)
    hresult, text, excepinfo, argerror = e.value.args
    assert (hresult, argerror) == (DISP_E_TYPEMISMATCH, index)
    assert "DISP_E_TYPEMISMATCH" in text and "argument %d" % index in str(e.value)


def test_a_failing_method_raises_its_hresult(y):
    with pytest.raises(yorozu.com_error) as e:
        y.sprintf("%d", [1, 2])
    assert e.value.hresult == E_FAIL and "sprintf" in e.value.strerror


@pytest.mark.parametrize(
    "value, error",
    [
        (object(), TypeError),
        ({"a": 1}, TypeError),
        (RaisingStr(), TypeError),
        ([1, RaisingStr()], TypeError),
        (2**64, OverflowError),
        (yorozu.VARIANT(yorozu.VT_I4, "abc"), TypeError),
        (yorozu.VARIANT(yorozu.VT_ARRAY | yorozu.VT_I4, [1]), TypeError),
    ],
    ids=["object", "dict", "raising __str__", "in a list", "beyond 64 bits", "VT_I4 of text", "array of VT_I4"],
)
def test_values_without_a_variant_form(y, value, error):
    with pytest.raises(error, match="Yorozu.Sort: argument 0"):
        y.Sort(value, 0, 0, 0)


def test_subclasses_are_taken_by_their_value_not_their_methods(y):
    assert y.RepTagChar(StrWithRaisingStr("<b>")) == "&lt;b&gt;"
    assert y.Sort(ListWithRaisingLen(["b", "a"]), 0, 0, 0)[1] == ("a", "b")


def test_lists_that_hold_themselves_or_nest_too_deep(y):
    a = [1]
    a.append(a)
    with pytest.raises(ValueError, match="holds itself"):
        y.Sort(a, 0, 0, 0)
    b = [[a]]
    with pytest.raises(ValueError, match="holds itself"):
        y.Sort(b, 0, 0, 0)
    def nested(n):  # n lists, each inside the one before
        deep = []
        for _ in range(n - 1):
            deep = [deep]
        return deep

    back = y.Sort(nested(64), 0, 0, 0)[1]  # the most that is passed
    for _ in range(63):
        assert type(back) is tuple and len(back) == 1
        back = back[0]
    assert back == ()
    for n in (65, 200):
        with pytest.raises(ValueError, match="nested too deeply"):
            y.Sort(nested(n), 0, 0, 0)
    # The same list twice side by side is no cycle.
    c = ["x"]
    assert y.Sort([c, c], 0, 0, 0)[1] == (("x",), ("x",))


def test_unknown_names(y):
    with pytest.raises(AttributeError, match="Yorozu.NoSuchMethod"):
        y.NoSuchMethod
    with pytest.raises(AttributeError, match="can not be set"):
        y.NoSuchProperty = 1
    with pytest.raises(AttributeError, match="can not be set"):
        y.Kconv = 1
    with pytest.raises(AttributeError, match="can not be set"):
        y.Result = 1
    with pytest.raises(AttributeError):
        del y.CodePage
    with pytest.raises(AttributeError):
        y._private


@pytest.mark.parametrize(
    "progid, error",
    [
        ("Yorozu.NoSuch", REGDB_E_CLASSNOTREG),
        ("", REGDB_E_CLASSNOTREG),
    ],
)
def test_a_progid_that_is_not_registered(progid, error):
    with pytest.raises(yorozu.com_error) as e:
        yorozu.Dispatch(progid)
    assert e.value.hresult == error and "REGDB_E_CLASSNOTREG" in e.value.strerror


def test_bad_progid_arguments():
    with pytest.raises(TypeError):
        yorozu.Dispatch(5)
    with pytest.raises(ValueError):
        yorozu.Dispatch("Yorozu\0")


def test_missing_damaged_and_changed_registries(tmp_path, monkeypatch):
    y = yorozu.Dispatch("Yorozu")
    monkeypatch.setenv("YOROZU_REGISTRY", str(tmp_path / "missing"))
    with pytest.raises(yorozu.com_error) as e:
        yorozu.Dispatch("Yorozu")
    assert e.value.hresult == REGDB_E_CLASSNOTREG
    damaged = tmp_path / "damaged"
    damaged.write_text("[broken\n")
    monkeypatch.setenv("YOROZU_REGISTRY", str(damaged))
    with pytest.raises(yorozu.com_error) as e:
        yorozu.Dispatch("Yorozu")
    assert e.value.hresult == REGDB_E_READREGDB
    assert str(damaged) in e.value.strerror and "line 1" in e.value.strerror
    # An object made before keeps working whatever became of the registry.
    assert y.IsNum("12") == 1
    # Registered, then unregistered while an object lives.
    own = tmp_path / "own"
    monkeypatch.setenv("YOROZU_REGISTRY", str(own))
    subprocess.run([HOST, "register"], check=True, stdout=subprocess.DEVNULL)
    z = yorozu.Dispatch("Yorozu")
    subprocess.run([HOST, "unregister"], check=True, stdout=subprocess.DEVNULL)
    with pytest.raises(yorozu.com_error):
        yorozu.Dispatch("Yorozu")
    z.CodePage = 65001
    assert z.CodePage == 65001 and y.CodePage == 932


@pytest.mark.parametrize(
    "library, error",
    [("/nonexistent/libyorozu.so", -2147221000),  # CO_E_DLLNOTFOUND
     ("libyzplatform.so", -2147220999)],          # CO_E_ERRORINDLL: not a component
)
def test_a_registered_library_that_does_not_serve(registry, tmp_path, monkeypatch, library, error):
    text = registry.read_text()
    real = os.path.realpath(os.path.join(OUT, "libyorozu.so"))
    assert real in text
    changed = tmp_path / "registry"
    changed.write_text(text.replace(real, os.path.join(OUT, library) if "/" not in library else library))
    monkeypatch.setenv("YOROZU_REGISTRY", str(changed))
    with pytest.raises(yorozu.com_error) as e:
        yorozu.Dispatch("Yorozu")
    assert e.value.hresult == error


def test_an_exception_raised_by_an_argument_comes_through(y):
    class Raising(yorozu.VARIANT):
        @property
        def value(self):
            raise KeyError("from the argument")

        @value.setter
        def value(self, v):
            pass

    with pytest.raises(KeyError, match="from the argument"):
        y.Sort(Raising(yorozu.VT_I4, 1), 0, 0, 0)
    assert y.IsNum("1") == 1  # and the object goes on


def test_explicit_types_of_every_kind_never_crash(y):
    """Every VARIANT type number with every kind of value, into [in] and [in,out]
    parameters: a value or a Python exception each time (the sanitized build checks
    the memory of each)."""
    values = [None, 0, -1, 2**40, 1.5, "x", b"ab", [1, "a"], (), True, yorozu.Missing]
    types = ([*range(26)] + [0x2000 | t for t in (0, 3, 8, 11, 12, 17)] + [0x4000 | t for t in range(26)]
             + [0x600C, -1, 0xFFFF, 0x10000])
    calls = [lambda a: y.Sort(a, 0, 0, 0), lambda a: y.sprintf("%d", a), lambda a: y.MidB(a, 0),
             lambda a: y.Translate("tr/a/b/", "a", a)]
    for vt in types:
        for value in values:
            for call in calls:
                try:
                    call(yorozu.VARIANT(vt, value))
                except (yorozu.com_error, TypeError, ValueError, OverflowError):
                    pass
    assert y.IsNum("1") == 1


def test_memory_running_out_inside_the_component_is_E_OUTOFMEMORY():
    """A call that runs out of memory inside the component: the exception thrown there
    becomes E_OUTOFMEMORY, and the object goes on. (In the sanitized run this is an
    exception passing through the sanitizer's runtime; it aborted there before c135ede.)"""
    script = textwrap.dedent("""
        import resource, yorozu
        y = yorozu.Dispatch("Yorozu")
        text = "<" * (20 * 2**20)
        y.RepTagChar("<")
        # Room for the call's string, not for the component's copy of it.
        size = int(open("/proc/self/statm").read().split()[0]) * resource.getpagesize()
        resource.setrlimit(resource.RLIMIT_AS, (size + 64 * 2**20, resource.RLIM_INFINITY))
        try:
            y.RepTagChar(text)
            print("no error")
        except yorozu.com_error as e:
            print(e.hresult)
        finally:
            resource.setrlimit(resource.RLIMIT_AS, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
        print(y.RepTagChar("<&"))
    """)
    # The sanitizer's allocator answers null, as malloc does, instead of stopping.
    env = dict(os.environ, ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":allocator_may_return_null=1")
    r = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, env=env, timeout=120)
    assert (r.returncode, r.stdout.split()) == (0, [str(E_OUTOFMEMORY), "&lt;&amp;"]), r.stderr[-2000:]
