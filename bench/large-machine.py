#!/usr/bin/env python3
"""Writes a large machine file: the default machine's host, with four-port adapters as the
inventory bench makes them (each port seeing two targets of two LUNs) and virtual ports on every
physical port.

    bench/large-machine.py --physical 250 --virtual 3 > /tmp/large.json
    vnmachine --machine /tmp/large create --from /tmp/large.json
    VNSIM_MACHINE_DIR=/tmp/large vnmi --json enumerate VantorFC_VPort
"""
import argparse
import json
import pathlib
import sys

PORTS_PER_ADAPTER = 4


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--physical", type=int, default=256, help="physical ports (at most 256)")
    parser.add_argument("--virtual", type=int, default=0, help="virtual ports on each physical port")
    args = parser.parse_args()
    if not 1 <= args.physical <= 256 or not 0 <= args.virtual <= 255:
        parser.error("--physical runs from 1 to 256, --virtual from 0 to 255")

    default = pathlib.Path(__file__).resolve().parent.parent / "platform" / "machines" / "default.json"
    machine = json.loads(default.read_text())
    # The default machine's SAN names its own adapters' ports.
    machine.pop("fabric", None)
    machine.pop("san", None)
    machine["adapters"] = []
    for a in range((args.physical + PORTS_PER_ADAPTER - 1) // PORTS_PER_ADAPTER):
        adapter = {"deviceId": "0xC926", "ssvid": "0xF72A", "ssdid": "0x02E1", "serialNumber": 7000 + a,
                   "pciBus": (16 + a) & 0xFF, "model": "VN2774-32G", "driver": "9.4.6.20", "ports": []}
        for p in range(min(PORTS_PER_ADAPTER, args.physical - a * PORTS_PER_ADAPTER)):
            tail = f"{a >> 8:02x}:{a & 0xFF:02x}:{p:02x}"
            port = {"wwpn": f"21:00:00:00:01:{tail}", "wwnn": f"20:00:00:00:01:{tail}",
                    "portId": f"0x{1 + (a >> 8):02x}{a & 0xFF:02x}{p:02x}", "state": "online", "speed": 32,
                    "generate": {"targets": 2, "lunsPerTarget": 2}}
            if args.virtual:
                port["vports"] = [{"wwpn": f"24:{v + 1:02x}:00:00:01:{tail}", "wwnn": f"28:{v + 1:02x}:00:00:01:{tail}"}
                                  for v in range(args.virtual)]
            adapter["ports"].append(port)
        machine["adapters"].append(adapter)
    json.dump(machine, sys.stdout, indent=1)
    sys.stdout.write("\n")


if __name__ == "__main__":
    main()
