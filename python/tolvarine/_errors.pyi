from typing import Optional, overload

class Error(ValueError): ...

class MalformedStream(Error):
    offset: Optional[int]
    @overload
    def __init__(self, offset: int, /) -> None: ...
    @overload
    def __init__(self, message: str, offset: Optional[int] = ..., /) -> None: ...

class OutputTooSmall(Error):
    offset: Optional[int]
    @overload
    def __init__(self, offset: int, /) -> None: ...
    @overload
    def __init__(self, message: str, offset: Optional[int] = ..., /) -> None: ...

class OneCallLimit(Error):
    offset: Optional[int]
    @overload
    def __init__(self, offset: int, /) -> None: ...
    @overload
    def __init__(self, message: str, offset: Optional[int] = ..., /) -> None: ...

class FrameCut(Error):
    offset: Optional[int]
    @overload
    def __init__(self, offset: int, /) -> None: ...
    @overload
    def __init__(self, message: str, offset: Optional[int] = ..., /) -> None: ...

class ChecksumMismatch(Error):
    offset: Optional[int]
    @overload
    def __init__(self, offset: int, /) -> None: ...
    @overload
    def __init__(self, message: str, offset: Optional[int] = ..., /) -> None: ...

class NotAFrame(Error):
    offset: Optional[int]
    @overload
    def __init__(self, offset: int, /) -> None: ...
    @overload
    def __init__(self, message: str, offset: Optional[int] = ..., /) -> None: ...

class UnsupportedFrame(Error):
    offset: Optional[int]
    @overload
    def __init__(self, offset: int, /) -> None: ...
    @overload
    def __init__(self, message: str, offset: Optional[int] = ..., /) -> None: ...

class MemoryLimitExceeded(Error):
    offset: Optional[int]
    @overload
    def __init__(self, offset: int, /) -> None: ...
    @overload
    def __init__(self, message: str, offset: Optional[int] = ..., /) -> None: ...
