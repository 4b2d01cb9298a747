#!/usr/bin/env python3
# vexcheck.py OBJDUMP NM FILE DEBUGFILE NAMESPACE...: fails when a function of the built FILE
# outside every NAMESPACE holds a VEX-encoded (AVX) instruction, or when none holds one. The
# code compiled for AVX2 must be reachable only through the processor checks in front of the
# NAMESPACEs: an AVX instruction anywhere else (an inline function whose AVX2 copy the linker
# chose, say) stops the plug-in on a processor without it. Names as the demangler writes
# them, "(anonymous namespace)" included. The functions come from the
# symbols of the separate debug file, the instructions from the shipped, stripped file.
import bisect
import re
import subprocess
import sys


def functions(nm, debug):
    out = subprocess.run([nm, "-C", "--defined-only", debug], check=True, capture_output=True,
                         text=True).stdout
    found = []
    for line in out.splitlines():
        parts = line.split(" ", 2)
        if len(parts) == 3 and parts[1] in ("t", "T") and not parts[2].startswith("."):
            found.append((int(parts[0], 16), parts[2]))
    found.sort()
    return found


# AT&T mnemonics of VEX instructions start with v and name an xmm or ymm register, or clear
# them (vzeroupper); no other instruction the compiler emits starts so.
INSN = re.compile(r"^\s*([0-9a-f]+):\s+(v\S+)\s*(.*)$")


def vex_addresses(objdump, binary):
    out = subprocess.run([objdump, "-d", "--no-show-raw-insn", binary], check=True,
                         capture_output=True, text=True).stdout
    for line in out.splitlines():
        m = INSN.match(line)
        if m and ("%xmm" in m.group(3) or "%ymm" in m.group(3) or m.group(2).startswith("vzero")):
            yield int(m.group(1), 16)


def qualified(name):
    # "bool ns::(anonymous namespace)::f<...>(...)" -> "ns::{anon}::f"
    name = name.replace("(anonymous namespace)", "{anon}")
    name = re.split(r"[(<]", name, maxsplit=1)[0]
    return name.split()[-1] if name.split() else name


def main():
    if len(sys.argv) < 6:
        print("usage: vexcheck.py OBJDUMP NM FILE DEBUGFILE NAMESPACE...")
        return 2
    objdump, nm, binary, debug = sys.argv[1:5]
    namespaces = [qualified(n + "x")[:-1] for n in sys.argv[5:]]
    namespace = " or ".join(sys.argv[5:])
    syms = functions(nm, debug)
    starts = [a for a, _ in syms]
    holders = {}
    for address in vex_addresses(objdump, binary):
        i = bisect.bisect_right(starts, address) - 1
        name = syms[i][1] if i >= 0 else "(before every function)"
        holders[name] = holders.get(name, 0) + 1
    outside = sorted(n for n in holders
                     if not any(qualified(n).startswith(ns) for ns in namespaces))
    for name in outside:
        print(f"VEX instructions outside {namespace}: {holders[name]} in {name}")
    if not holders:
        print(f"no VEX instruction at all: the code of {namespace} is missing")
        return 1
    if outside:
        return 1
    print(f"{sum(holders.values())} VEX instructions, all in {len(holders)} functions of "
          f"{namespace}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
