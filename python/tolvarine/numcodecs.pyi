from typing import Any, Dict, Optional

from numcodecs.abc import Codec

def set_threads(threads: int) -> int: ...

class Tolvarine(Codec):
    codec_id: str
    format: str
    threads: Optional[int]
    block_size: int
    checksum: bool
    level: int
    def __init__(self, format: str = "b", threads: Optional[int] = None,
                 block_size: int = 1048576, checksum: bool = True, level: int = 3) -> None: ...
    def encode(self, buf: Any) -> bytes: ...
    def decode(self, buf: Any, out: Any = None) -> Any: ...
    def get_config(self) -> Dict[str, Any]: ...
    @classmethod
    def from_config(cls, config: Dict[str, Any]) -> "Tolvarine": ...
