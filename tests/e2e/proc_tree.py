"""The processes below a process, read from /proc: their names, states and CPU time."""

import os


def processes():
    """pid -> (name, state, ppid, utime + stime in clock ticks) of every process readable now."""
    table = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        fields = stat[stat.rindex(")") + 2:].split()
        table[int(entry)] = (name, fields[0], int(fields[1]), int(fields[11]) + int(fields[12]))
    return table


def below(root, table):
    """The pids of the root and of every process below it in `table` (a processes() reading)."""
    children = {}
    for pid, (_, _, ppid, _) in table.items():
        children.setdefault(ppid, []).append(pid)
    found, todo = [], [root]
    while todo:
        pid = todo.pop()
        found.append(pid)
        todo += children.get(pid, [])
    return found
