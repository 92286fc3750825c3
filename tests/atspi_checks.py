"""What the checks that read a program over the accessibility bus share: the
tally of their checks, waiting for the bus to show something, and finding a
node in the tree it shows."""
import time

failures = []
passes = []
# Called with what failed, at the moment it fails, to keep what the screen
# showed then: a check run alone on a quiet machine seldom fails the same way.
on_failure = []


def check(cond, what):
    print(("ok   " if cond else "FAIL ") + what, flush=True)
    (passes if cond else failures).append(what)
    if not cond:
        for hook in on_failure:
            hook(what)
    return cond


def wait_for(fn, seconds=15.0):
    """fn's first true answer within the time, else None. fn is asked at
    least twice: on a loaded bus one walk of a big tree can outlast the time,
    or break on a node that went away under it, and a single try would then
    decide."""
    end = time.time() + seconds
    tries = 0
    while tries < 2 or time.time() < end:
        tries += 1
        try:
            got = fn()
            if got:
                return got
        except Exception:  # the tree changes while it is read
            pass
        time.sleep(0.1)
    return None


def find(node, pred, depth=0, max_depth=14, prune=None):
    """The first node below node (depth first) that pred accepts; the nodes
    below one that prune accepts are not looked at."""
    if depth > max_depth or node is None:
        return None
    if pred(node):
        return node
    if prune is not None and prune(node):
        return None
    for i in range(node.childCount):
        hit = find(node.getChildAtIndex(i), pred, depth + 1, max_depth, prune)
        if hit is not None:
            return hit
    return None
