from ._format import compress as compress, decompress as decompress, decompress_into as decompress_into
