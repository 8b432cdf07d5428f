"""The errors the decoders raise, each with the offset of the token it concerns."""


class MalformedStream(ValueError):
    """A stream that cannot be decoded; offset is that of its first bad token."""

    def __init__(self, offset):
        super().__init__(f"not a valid stream (bad token at byte {offset})")
        self.offset = offset

    def __reduce__(self):
        return type(self), (self.offset,)


class OutputTooSmall(ValueError):
    """A stream valid so far whose next token does not fit in the room given
    (max_size, or the length of the buffer given to decompress_into); offset
    is that of the token. decompress without max_size sizes the room itself."""

    def __init__(self, offset):
        super().__init__(f"the output room is too small (the token at byte {offset} does not fit)")
        self.offset = offset

    def __reduce__(self):
        return type(self), (self.offset,)


class OneCallLimit(ValueError):
    """A stream past what one call decodes: its output would pass 1 GiB at
    the token at offset, or the stream itself is 2 GiB or more. Decompressor
    and open() decode streams of any length."""

    def __init__(self, offset):
        super().__init__(f"past the one-call limit of 1 GiB (at the token at byte {offset}); "
                         "Decompressor and open() decode any length")
        self.offset = offset

    def __reduce__(self):
        return type(self), (self.offset,)
