from . import b as b, pp as pp, pp7 as pp7, frame as frame
from ._errors import MalformedStream as MalformedStream
from ._errors import OutputTooSmall as OutputTooSmall
from ._errors import OneCallLimit as OneCallLimit
from ._errors import FrameCut as FrameCut
from ._errors import ChecksumMismatch as ChecksumMismatch
from ._errors import NotAFrame as NotAFrame
from ._errors import UnsupportedFrame as UnsupportedFrame
from ._errors import MemoryLimitExceeded as MemoryLimitExceeded
from ._file import StreamFile as StreamFile
SYNC_FLUSH: int
FINISH: int
MAX_THREADS: int
FORMATS: tuple[str, ...]
__version__: str
from ._errors import Error as Error
from .frame import open as open
