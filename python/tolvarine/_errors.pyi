class MalformedStream(ValueError):
    offset: int
    def __init__(self, offset: int) -> None: ...

class OutputTooSmall(ValueError):
    offset: int
    def __init__(self, offset: int) -> None: ...

class OneCallLimit(ValueError):
    offset: int
    def __init__(self, offset: int) -> None: ...
