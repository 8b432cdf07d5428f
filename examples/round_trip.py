"""round_trip.py: bytes through the plus-plus format and back, in one call
and through a file object."""

import io

import tolvarine

data = b"to be or not to be, to be or not to be: that is the question"
stream = tolvarine.pp.compress(data)
assert tolvarine.pp.decompress(bytearray(stream)) == data
assert tolvarine.pp.decompress(stream, max_size=len(data)) == data

with tolvarine.pp.open(io.BytesIO(stream)) as f:
    assert f.read() == data

try:
    tolvarine.b.decompress(b"\xff\xff")
except tolvarine.MalformedStream as e:
    print(f"{len(data)} bytes -> {len(stream)} bytes; bad token at byte {e.offset}")
