#!/usr/bin/env python3
"""Splits a heaptrack recording's peak heap into the engine's own part and
the OpenGL driver's. An allocation counts as the driver's when a frame
without symbols or inside Mesa or LLVM lies below the last frame of the
engine's own sources in its backtrace.

    heaptrack -o run build/korrix --headless --frames 120 --fixed-step 1/60
    bench/engine_heap.py run.zst
"""
import re
import subprocess
import sys
import tempfile

OWN = re.compile(r'\((\.\./)?(src|tools)/|\.cpp\)')


def driver_frame(frame):
    return frame.startswith('0x') or 'llvm' in frame.lower() or frame.startswith(('_mesa', 'lp_', 'st_')) or 'gallium' in frame


def split(stacks):
    total = engine = text = 0
    for line in stacks:
        stack, _, cost = line.rstrip().rpartition(' ')
        frames, cost = stack.split(';'), int(cost)
        own = [i for i, f in enumerate(frames) if OWN.search(f)]
        below = frames[own[-1] + 1:] if own else frames
        total += cost
        if not any(driver_frame(f) for f in below):
            engine += cost
        elif 'TRenderText::' in stack:
            text += cost
    return total, engine, text


def main():
    with tempfile.NamedTemporaryFile(mode='r', suffix='.txt') as out:
        subprocess.run(['heaptrack_print', sys.argv[1], '--flamegraph-cost-type', 'peak', '-F', out.name],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        total, engine, text = split(open(out.name))
    mb = 1e6
    print('peak heap %.1f MB: engine %.1f MB, OpenGL driver %.1f MB (%.1f MB of it under text drawing)'
          % (total / mb, engine / mb, (total - engine) / mb, text / mb))


if __name__ == '__main__':
    main()
