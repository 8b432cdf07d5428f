import io
import os
from typing import BinaryIO, Union

class StreamFile(io.BufferedIOBase):
    """A stream file opened by open(): tell() and seek() in the decoded bytes."""
    name: str
    mode: str
    def __init__(self, file: Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]", BinaryIO],
                 mode: str, compressor_type: type, decompressor_type: type) -> None: ...
