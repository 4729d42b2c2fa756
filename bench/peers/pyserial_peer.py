#!/usr/bin/env python3
"""A bus program written the usual pyserial way (serial.Serial with a read time-out, write, read(n)),
as a peer of the side-by-side exchange benchmark. Its command line and its answers are those of
the compiled peers: DEVICE BITRATE REPLY-LENGTH REQUEST-HEX..., "ready", then one line of figures
for each request index read from standard input."""
import resource
import sys
import time

import serial


def crc8_table():
    table = []
    for value in range(256):
        crc = value
        for _ in range(8):
            crc = (crc >> 1) ^ 0x8C if crc & 1 else crc >> 1
        table.append(crc)
    return table


def main():
    device, bit_rate, reply_length = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    requests = [bytes.fromhex(text) for text in sys.argv[4:]]
    table = crc8_table()
    port = serial.Serial(device, bit_rate, timeout=1.0)
    print("ready", flush=True)
    while True:
        line = sys.stdin.readline().strip()
        if not line:
            break
        request = requests[int(line)]
        usage = resource.getrusage(resource.RUSAGE_SELF)
        cpu = time.process_time_ns()
        wall = time.monotonic_ns()
        port.write(request)
        reply = port.read(reply_length)
        valid = len(reply) == reply_length
        if valid:
            crc = 0
            for byte in reply[:-1]:
                crc = table[crc ^ byte]
            valid = crc == reply[-1]
        wall_end = time.monotonic_ns()
        cpu_end = time.process_time_ns()
        usage_end = resource.getrusage(resource.RUSAGE_SELF)
        print(int(valid), wall_end - wall, cpu_end - cpu,
              usage_end.ru_nvcsw - usage.ru_nvcsw, usage_end.ru_nivcsw - usage.ru_nivcsw,
              wall, wall_end, flush=True)
    port.close()


if __name__ == "__main__":
    main()
