class MalformedStream(ValueError):
    offset: int
    def __init__(self, offset: int) -> None: ...

class OutputTooSmall(ValueError):
    offset: int
    def __init__(self, offset: int) -> None: ...

class OneCallLimit(ValueError):
    offset: int
    def __init__(self, offset: int) -> None: ...

class FrameCut(ValueError):
    offset: int
    def __init__(self, offset: int) -> None: ...

class ChecksumMismatch(ValueError):
    offset: int
    def __init__(self, offset: int) -> None: ...

class NotAFrame(ValueError):
    offset: int
    def __init__(self, offset: int) -> None: ...

class UnsupportedFrame(ValueError):
    offset: int
    def __init__(self, offset: int) -> None: ...

class MemoryLimitExceeded(ValueError):
    offset: int
    def __init__(self, offset: int) -> None: ...
