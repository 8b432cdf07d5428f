/* Tolvarine's HDF5 filter: each chunk stored as one Tolvarine frame, which
   says which format wrote it and fails on any cut or damaged byte. HDF5
   loads it from HDF5_PLUGIN_PATH, or from its own plugin folder where it is
   installed.

   Its id is from 256 to 511, the range HDF5 leaves to filters that are not
   registered; a registered id would be had from The HDF Group, who keep the
   list of filters, and would replace it here and in the files written
   after. Its options (cd_values), each optional:
     0  the format: 0 b (the default), 1 pp, 2 pp7
     1  log2 of the frame's block size, 16 to 26; 0 for 20 (1 MiB)
     2  0: earlier versions took it as threads, and files that carry it
        still read; threads come from TOLVARINE_HDF5_THREADS (default 1)
   then two the filter stores itself when a dataset is created, the chunk's
   size in bytes (low and high 32 bits, given as 0), against which each
   chunk's frame is checked on reading, and
     5  the compression level, 1 (fastest) to 4; 0 for the default, 3, which
        compresses as small as 4. Reading takes no level. Bad options are refused at the dataset's
   creation; a chunk that does not shrink is kept as it is where the filter
   is optional (h5py's way).
   From h5py: create_dataset(..., compression=TOLVARINE_H5Z_FILTER,
   compression_opts=(format,)), or (format, 0, 0, 0, 0, level); from the tools:
   h5repack -f UD=310,0,1,format. */
#ifndef TOLVARINE_HDF5_H
#define TOLVARINE_HDF5_H

#define TOLVARINE_H5Z_FILTER 310

#endif
