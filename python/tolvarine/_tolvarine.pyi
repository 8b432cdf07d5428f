from typing import Callable, Dict, Tuple

DECODED_CAPACITY: int
SYNC_FLUSH: int
FINISH: int
MAX_THREADS: int
LEVEL_FASTEST: int
LEVEL_FAST: int
LEVEL_NEAREST: int
LEVEL_EXACT: int
LEVEL_DEFAULT: int
version: str

# Each format's compress, decompress, decompress_into, Compressor and
# Decompressor, by the format's name.
formats: Dict[str, Tuple[Callable[..., bytes], Callable[..., bytes], Callable[..., int], type, type]]

# tolvarine.frame's compress, decompress, decompress_into, read_header,
# Compressor and Decompressor.
frame: Tuple[Callable[..., bytes], Callable[..., bytes], Callable[..., int], Callable[..., tuple],
             type, type]
