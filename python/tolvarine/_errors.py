"""The errors the decoders raise, each with the offset it concerns: of a bad
token in a stream, or of the fault in frames' bytes."""


class Error(ValueError):
    """The base of every error the codecs raise, as zlib.error, lzma.LZMAError
    and zstandard.ZstdError are theirs: catch it for any of them."""


class _TokenError(Error):
    """An error at the token at offset, whose message the subclass words. It
    is made as other exceptions are: with an offset alone, its message is
    worded from it; with a message, the message is kept as given, with the
    offset after it or None. It pickles as it was made, so that it comes back
    whole from another process."""

    def __init__(self, *args):
        self._given = args
        if len(args) == 1 and isinstance(args[0], int) and not isinstance(args[0], bool):
            self.offset = args[0]
            super().__init__(self._message.format(offset=args[0]))
        else:
            self.offset = args[1] if len(args) > 1 and isinstance(args[1], int) else None
            super().__init__(*args)

    def __reduce__(self):
        return type(self), self._given


class MalformedStream(_TokenError):
    """A stream that cannot be decoded; offset is that of its first bad token."""

    _message = "not a valid stream (bad token at byte {offset})"


class OutputTooSmall(_TokenError):
    """A stream valid so far whose next token does not fit in the room given
    (max_size, or the length of the buffer given to decompress_into); offset
    is that of the token. decompress without max_size sizes the room itself."""

    _message = "the output room is too small (the token at byte {offset} does not fit)"


class OneCallLimit(_TokenError):
    """A stream past what one call decodes: its output would pass 1 GiB at
    the token at offset, or the stream itself is 2 GiB or more. Decompressor
    and open() decode streams of any length."""

    _message = ("past the one-call limit of 1 GiB (at the token at byte {offset}); "
                "Decompressor and open() decode any length")


class FrameCut(_TokenError):
    """Frames that end short: more was due at offset, their length."""

    _message = "the frames are cut short (more was due at byte {offset})"


class ChecksumMismatch(_TokenError):
    """A frame whose content, or header, differs from its checksum at offset."""

    _message = "the checksum at byte {offset} does not match: the frame is damaged"


class NotAFrame(_TokenError):
    """Bytes at offset that start no frame: other data, or bytes after the last
    frame."""

    _message = "not a frame (at byte {offset})"


class UnsupportedFrame(_TokenError):
    """A frame of a version, setting or format this library does not read; offset
    is that of the header byte that says so."""

    _message = "a frame this version does not read (header byte {offset})"


class MemoryLimitExceeded(_TokenError):
    """A frame whose blocks need more memory than the decoder's memory_limit,
    even on one thread; offset is that of the header byte of its block size."""

    _message = ("the frame's blocks need more than the memory limit "
                "(block size at header byte {offset})")
