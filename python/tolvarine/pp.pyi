from ._format import compress as compress, decompress as decompress, decompress_into as decompress_into
from ._format import Compressor as Compressor, Decompressor as Decompressor, open as open
