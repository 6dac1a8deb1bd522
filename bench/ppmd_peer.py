#!/usr/bin/python3
"""The PPM benchmark's peer: Debian's python3-ppmd (the same model variant with
another range coder) packs and unpacks a corpus in single calls on the whole
buffer, so that the cost of the Python calls vanishes.

Usage: ppmd_peer.py FILE ORDER MEMORY_MIB REPEAT
Prints: packed size, packing seconds, best unpacking seconds of REPEAT runs
(process CPU time: the machine may be shared),
and "ok" or "WRONG" for the unpacked bytes."""
import io
import sys
import time

import ppmd


def main():
    path, order, memory, repeat = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]) << 20, int(sys.argv[4])
    with open(path, 'rb') as f:
        data = f.read()
    out = io.BytesIO()
    start = time.process_time()
    encoder = ppmd.Ppmd7Encoder(out, order, memory)
    encoder.encode(data)
    encoder.flush()
    pack_seconds = time.process_time() - start
    packed = out.getvalue()
    best = float('inf')
    result = b''
    for _ in range(repeat):
        source = io.BytesIO(packed)
        start = time.process_time()
        decoder = ppmd.Ppmd7Decoder(source, order, memory)
        result = decoder.decode(len(data))
        best = min(best, time.process_time() - start)
    print(len(packed), pack_seconds, best, 'ok' if result == data else 'WRONG')


main()
