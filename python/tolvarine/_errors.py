"""The error the decoders raise."""


class MalformedStream(ValueError):
    """A stream that cannot be decoded; offset is that of its first bad token.

    Also raised where a stream would decode past the room it is given
    (max_size, or the length of the buffer given to decompress_into): offset
    is then that of the token that would cross it.
    """

    def __init__(self, offset):
        super().__init__(f"not a valid stream (bad token at byte {offset})")
        self.offset = offset
