from typing import Callable, Tuple

DECODED_CAPACITY: int

def codec(name: str) -> Tuple[Callable[..., bytes], Callable[..., bytes], Callable[..., int]]: ...
