from . import b as b, pp as pp, pp7 as pp7
from ._errors import MalformedStream as MalformedStream
from ._errors import OutputTooSmall as OutputTooSmall
from ._errors import OneCallLimit as OneCallLimit
from ._file import StreamFile as StreamFile
SYNC_FLUSH: int
FINISH: int
