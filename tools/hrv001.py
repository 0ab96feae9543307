"""Reading and writing "HRV001" archives, the game's data format.

Layout: a 24-byte header (magic, 10 bytes not interpreted, index offset,
index size), then the entries' names (NUL-terminated) and data, then the
index: one 20-byte record per entry (name offset, name length with its NUL,
data offset, data size, a word written as 0). All integers are little-endian
unsigned 32-bit. Names are Shift-JIS bytes.
"""

import struct
from typing import Iterable, List, NamedTuple, Optional, Tuple

MAGIC = b"HRV001"
HEADER = struct.Struct("<6s10sII")
RECORD = struct.Struct("<IIIII")


class Entry(NamedTuple):
    name: bytes
    data: bytes


def build(entries: Iterable[Tuple[bytes, bytes]], filler: bytes = b"\0" * 10) -> bytes:
    """An archive holding the entries in the given order."""
    if len(filler) != 10:
        raise ValueError("the header's uninterpreted part is 10 bytes")
    body = bytearray()
    records = []
    position = HEADER.size
    for name, data in entries:
        stored_name = bytes(name) + b"\0"
        name_offset = position
        body += stored_name
        position += len(stored_name)
        data_offset = position
        body += data
        position += len(data)
        records.append(RECORD.pack(name_offset, len(stored_name), data_offset, len(data), 0))
    index = b"".join(records)
    header = HEADER.pack(MAGIC, filler, position, len(index))
    return header + bytes(body) + index


def read(blob: bytes) -> List[Entry]:
    """The entries that the header's index names, in index order."""
    if len(blob) < HEADER.size:
        raise ValueError("shorter than a header")
    magic, _, index_offset, index_size = HEADER.unpack_from(blob, 0)
    if magic != MAGIC:
        raise ValueError("not an HRV001 archive")
    entries = []
    for i in range(index_size // RECORD.size):
        name_offset, name_length, data_offset, data_size, _ = RECORD.unpack_from(
            blob, index_offset + i * RECORD.size)
        name = blob[name_offset:name_offset + name_length].split(b"\0", 1)[0]
        entries.append(Entry(name, blob[data_offset:data_offset + data_size]))
    return entries


def fold(name: bytes) -> bytes:
    """Names match with ASCII letters folded, byte by byte."""
    return bytes(b + 32 if 0x41 <= b <= 0x5A else b for b in name)


def find(entries: List[Entry], name: bytes) -> Optional[Entry]:
    """The first entry whose name matches, as the game's lookup finds it."""
    wanted = fold(name)
    for entry in entries:
        if fold(entry.name) == wanted:
            return entry
    return None
