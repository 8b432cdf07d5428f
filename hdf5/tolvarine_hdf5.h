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
     2  the threads a chunk's blocks are coded on; 0 for 1 (HDF5 codes the
        chunks one after another on the calling thread)
   From h5py: create_dataset(..., compression=TOLVARINE_H5Z_FILTER,
   compression_opts=(format,)); from the tools: h5repack -f UD=310,0,1,format. */
#ifndef TOLVARINE_HDF5_H
#define TOLVARINE_HDF5_H

#define TOLVARINE_H5Z_FILTER 310

#endif
