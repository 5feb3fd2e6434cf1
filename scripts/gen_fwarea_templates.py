#!/usr/bin/env python3
"""Writes the firmware-area .dat templates of zelta/data/nvramdefs.

Each table is a list of fields at fixed byte offsets; the gaps between them are filled with
reserved fields, so that every field lands where the adapter keeps it. Run from the source root:
    scripts/gen_fwarea_templates.py zelta/data/nvramdefs
"""
import os
import sys

WIDTH = {1: "FFh", 2: "FFFFh", 4: "FFFFFFFFh"}


class Table:
    def __init__(self, title):
        self.lines = [f"; {title}",
                      "; One field per line: name [minimum-maximum] = value, values in hexadecimal.",
                      ";"]
        self.at = 0

    def comment(self, text, at=None):
        if at is not None:
            self.pad(at)
        self.lines.append(f"; --- {text} ---")

    def pad(self, offset):
        if offset < self.at:
            raise SystemExit(f"field at {offset} overlaps the field before it (at {self.at})")
        while self.at < offset:
            n = 4 if self.at % 4 == 0 and offset - self.at >= 4 else 1
            self.lines.append(f"Reserved {self.at:05X} [0-{WIDTH[n]}] = 0")
            self.at += n

    def field(self, offset, name, size, value=0):
        self.pad(offset)
        self.lines.append(f"{name} [0-{WIDTH[size]}] = {value:X}")
        self.at += size

    def text(self):
        return "\n".join(self.lines) + "\n"


def header(t, signature, ssvid=16, ssdid=18, version=(7, 6, 5), checksum=8, length=None, major=1):
    """Signature at 0, the version bytes, the checksum, the length word and the subsystem IDs."""
    t.field(0, "Signature", 4, signature)
    fields = [(version[2], "File Version Subminor", 1, 0), (version[1], "File Version Minor", 1, 0),
              (version[0], "File Version Major", 1, major), (checksum, "Checksum", 4, 0)]
    if length is not None:
        fields.append((12, "Length (dwords)", 4, length // 4))
    if ssvid is not None:
        fields += [(ssvid, "Subsystem Vendor ID", 2, 0xF72A), (ssdid, "Subsystem Device ID", 2, 0)]
    for offset, name, size, value in sorted(fields):
        t.field(offset, name, size, value)


def preload(title, signature, end, **kw):
    t = Table(title)
    header(t, signature, length=end, **kw)
    return t


def whole_preload(title, signature, end, **kw):
    """A preload table whose reserved fields reach its length word's extent."""
    t = preload(title, signature, end, **kw)
    t.pad(end)
    return t


def serdes_entries(t, start, count):
    for i in range(count):
        at = start + 8 * i
        t.field(at, f"Serdes Entry {i:02d} Speed", 1, 0)
        t.field(at + 1, f"Serdes Entry {i:02d} Tx Amplitude", 1, 0)
        t.field(at + 2, f"Serdes Entry {i:02d} Tx Emphasis", 1, 0)
        t.field(at + 3, f"Serdes Entry {i:02d} Rx Equalizer", 1, 0)
        t.field(at + 4, f"Serdes Entry {i:02d} Control", 4, 0)
    return start + 8 * count


def fw_preload_12():
    t = preload("Firmware preload table of the VN2432 Fibre Channel adapters (region 0x13).", 0xCABA3821, 256,
                version=(26, 25, 24))
    t.comment("firmware start-up parameters", 32)
    t.field(32, "Frame Payload Size", 2, 0x800)
    t.field(34, "Execution Throttle", 2, 0x10)
    t.field(36, "Login Retry Count", 1, 8)
    t.field(37, "Link Down Timeout", 1, 0x1E)
    t.pad(256)
    return t


def fw_preload_15(title, major):
    t = preload(title, 0xCABA4821, 256, version=(50, 49, 48), major=major)
    t.comment("per-adapter calibration, kept by an update", 148)
    for i in range(4):
        t.field(148 + 4 * i, f"Calibration Word {i}", 4, 0)
    t.pad(256)
    return t


def serdes_table(title, entries):
    t = Table(title)
    t.field(0, "Signature", 4, 0x53434656)
    t.field(4, "File Version Minor", 1, 0)
    t.field(5, "File Version Major", 1, 1)
    t.field(8, "No of Serdes Entries", 2, entries)
    t.field(12, "Subsystem Vendor ID", 2, 0xF72A)
    t.field(14, "Subsystem Device ID", 2, 0)
    t.comment("serdes entries", 16)
    serdes_entries(t, 16, entries)
    return t


def board_header(title, signature, board_bytes):
    """The board configuration's header: its checksum covers the board_bytes before the serdes section."""
    t = Table(title)
    t.field(0, "Signature", 4, signature)
    t.field(5, "File Version Subminor", 1, 0)
    t.field(6, "File Version Minor", 1, 0)
    t.field(7, "File Version Major", 1, 1)
    t.field(8, "Board Config Checksum", 4, 0)
    t.field(12, "Length (dwords)", 4, board_bytes // 4)
    t.field(16, "Subsystem Vendor ID", 2, 0xF72A)
    t.field(18, "Subsystem Device ID", 2, 0)
    return t


def torva_board():
    t = board_header("FC board configuration of the VN8362 and VN2692 adapters (region 0xBA, 0x3000 bytes).",
                     0x42434647, 2048)
    t.comment("port 1", 129)
    t.field(129, "Port 1 Link Training Config", 1, 0)
    t.field(130, "Port 1 16G Training enable", 1, 0)
    t.field(1018, "Port 1 HostFECsupport", 1, 0)
    t.comment("port 2", 1154)
    t.field(1154, "Port 2 16G Training enable", 1, 0)
    t.field(2042, "Port 2 HostFECsupport", 1, 0)
    t.comment("serdes section", 2048)
    t.field(2048, "Serdes Signature", 4, 0x53434656)
    t.field(2052, "Serdes Checksum", 4, 0)
    t.field(2058, "No of Serdes Entries", 2, 16)
    serdes_entries(t, 2060, 16)
    return t


def tamso_turo_board(title, signature, serdes_signature, mpi):
    t = board_header(title, signature, 4608)
    if mpi:
        t.comment("MPI section", 256)
        t.field(256, "MPI Signature", 4, 0x4D50493A)
    t.field(448, "SFP Poll Time", 1, 0)
    t.field(449, "SFP Poll Enable", 1, 0)
    for port, at in enumerate((818, 1778, 2738, 3698), 1):
        t.comment(f"port {port}", at)
        t.field(at, f"Port {port} BB_SC_N enable", 1, 0)
        t.field(at + 4, f"Port {port} HostFECsupport", 1, 0)
    t.comment("serdes section", 4608)
    t.field(4608, "Serdes Signature", 4, serdes_signature)
    t.field(4616, "Serdes Checksum", 4, 0)
    t.field(4620, "Serdes Length (dwords)", 4, (0xEE00 - 4608) // 4)
    t.field(4624, "Serdes Subsystem Vendor ID", 2, 0xF72A)
    t.field(4626, "Serdes Subsystem Device ID", 2, 0)
    t.field(4630, "No of Serdes Entries", 2, 16)
    serdes_entries(t, 4632, 16)
    t.pad(0xEE00)
    return t


TEMPLATES = {
    "fwarea.dat": fw_preload_12(),
    "arvenor_fwarea_a0.dat": fw_preload_15(
        "Firmware preload table of the VN8152 converged network adapters, chip revision 1 (region 0x13).", 3),
    "arvenor_fwarea.dat": fw_preload_15(
        "Firmware preload table of the VN8152 converged network adapters (region 0x13).", 4),
    "fwareaB0.dat": whole_preload("Firmware preload table of the VN8362 and VN2692 adapters (region 0x13).",
                            0xCABAB763, 10752, ssvid=10744, ssdid=10746),
    "pfwaC4xx.dat": whole_preload("Firmware preload table of the VN2770 Fibre Channel adapters (region 0x13).",
                            0x5441564C, 512),
    "fwaC1xx.dat": whole_preload("Firmware preload table of the VN2870 Fibre Channel adapters (regions 0x13, 0x107).",
                           0x444F564A, 512),
    "serdes_table.dat": serdes_table("Serdes table of up to 16 entries (region 0x2B).", 16),
    "serdes_table_32.dat": serdes_table("Serdes table of up to 32 entries (region 0x2B).", 32),
    "serdes_table_torva.dat": torva_board(),
    "fbcC4xx.dat": tamso_turo_board("FC board configuration of the VN2770 Fibre Channel adapters (region 0xBA).",
                                    0xC4464243, 0xC4534C55, True),
    "fbcC1xx.dat": tamso_turo_board(
        "FC board configuration of the VN2870 Fibre Channel adapters (regions 0xBA, 0x10B).",
        0xC1464243, 0xC1534C55, False),
}

if __name__ == "__main__":
    out = sys.argv[1] if len(sys.argv) > 1 else "zelta/data/nvramdefs"
    for name, table in TEMPLATES.items():
        with open(os.path.join(out, name), "w", newline="\n") as f:
            f.write(table.text())
