"""Threads: the interpreter lock is released while a call runs. Separate objects run
side by side with the results of one thread; one object shared by threads serves
them one at a time; a fork during a call leaves the child no lock it waits for."""

import os
import signal
import sys
import threading
import time

import yorozu

THREADS = 8
CALLS = 1000
MD5_ABC = "900150983cd24fb0d6963f7d28e17f72"


def work(y, t):
    """1000 calls on one object whose state (its code page) differs by thread."""
    y.CodePage = 65001 if t % 2 else 932
    out = []
    for i in range(CALLS // 4):
        text = f"{t}:{i}:漢字ｱ"
        out.append(y.MD5(text))
        out.append(y.HAN2ZEN(text))
        out.append(y.Kconv(text.encode("utf-8"), 1, 5))
        out.append(y.CodePage)
    return out


def run_threads(target, count):
    barrier = threading.Barrier(count)
    results = [None] * count
    errors = []

    def body(t):
        try:
            barrier.wait()
            results[t] = target(t)
        except BaseException as e:  # reported by the test, not lost in the thread
            errors.append(e)

    threads = [threading.Thread(target=body, args=(t,)) for t in range(count)]
    for th in threads:
        th.start()
    for th in threads:
        th.join()
    assert not errors, errors
    return results


def test_eight_threads_on_eight_objects_give_the_results_of_one():
    expected = [work(yorozu.Dispatch("Yorozu"), t) for t in range(THREADS)]
    objects = [yorozu.Dispatch("Yorozu") for _ in range(THREADS)]
    assert run_threads(lambda t: work(objects[t], t), THREADS) == expected


def test_one_object_shared_by_threads_serves_one_call_at_a_time():
    shared = yorozu.Dispatch("Yorozu")
    expected = [[shared.MD5(f"{t}:{i}") for i in range(200)] for t in range(THREADS)]
    results = run_threads(lambda t: [shared.MD5(f"{t}:{i}") for i in range(200)], THREADS)
    assert results == expected


def test_other_threads_run_while_a_call_waits():
    y = yorozu.Dispatch("Yorozu")
    ticks = []
    done = threading.Event()

    def ticker():
        while not done.is_set():
            ticks.append(1)
            done.wait(0.01)

    th = threading.Thread(target=ticker)
    th.start()
    try:
        ticks.clear()
        y.Sleep(1)  # a second in the component, with the lock released
    finally:
        done.set()
        th.join()
    assert len(ticks) > 10


def test_a_child_forked_during_a_call_refuses_that_object_and_keeps_the_others():
    """A fork while another thread is inside a call: the child has that object's lock
    held by a thread it lacks. It refuses the object at once (it once waited forever);
    the objects that were idle, and new ones, serve it. Former bug, mended in 76da48c."""
    busy = yorozu.Dispatch("Yorozu")
    idle = yorozu.Dispatch("Yorozu")
    sleeper = threading.Thread(target=busy.Sleep, args=(3,))
    sleeper.start()
    time.sleep(0.5)  # the sleeper is inside its call
    pid = os.fork()
    if pid == 0:
        status = 1
        try:
            start = time.monotonic()
            try:
                busy.MD5("abc")
                print("child: the busy object answered", file=sys.stderr)
            except RuntimeError as e:
                if "forked" not in str(e) or time.monotonic() - start > 1:
                    print("child:", e, file=sys.stderr)
                elif idle.MD5("abc") != MD5_ABC or yorozu.Dispatch("Yorozu").MD5("abc") != MD5_ABC:
                    print("child: the other objects do not serve", file=sys.stderr)
                else:
                    del busy  # not released: its state is unknown
                    status = 0
        finally:
            os._exit(status)
    deadline = time.monotonic() + 10
    while (done := os.waitpid(pid, os.WNOHANG))[0] == 0 and time.monotonic() < deadline:
        time.sleep(0.05)
    if done[0] == 0:
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
    sleeper.join()
    assert done[0] == pid, "the child hung"
    assert os.waitstatus_to_exitcode(done[1]) == 0
    assert busy.MD5("abc") == MD5_ABC  # the parent's object goes on


def test_a_short_call_on_an_object_inside_a_call_waits_its_turn_without_the_lock():
    """Short calls (CodePage, IsNum) keep the interpreter lock while they run, but one
    that finds its object inside another thread's call waits for it as any call does:
    after that call, and with the interpreter lock released meanwhile."""
    y = yorozu.Dispatch("Yorozu")
    y.CodePage = 65001
    sleeper = threading.Thread(target=y.Sleep, args=(1,))
    ticks = []
    done = threading.Event()

    def ticker():
        while not done.is_set():
            ticks.append(1)
            done.wait(0.01)

    sleeper.start()
    time.sleep(0.2)  # the sleeper is inside its call
    th = threading.Thread(target=ticker)
    th.start()
    try:
        start = time.monotonic()
        page = y.CodePage
        waited = time.monotonic() - start
    finally:
        done.set()
        th.join()
        sleeper.join()
    assert page == 65001
    assert waited > 0.5
    assert len(ticks) > 10
