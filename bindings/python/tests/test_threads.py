"""Threads: the interpreter lock is released while a call runs. Separate objects run
side by side with the results of one thread; one object shared by threads serves
them one at a time."""

import threading

import yorozu

THREADS = 8
CALLS = 1000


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
