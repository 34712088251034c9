#pragma once
// Compression: removes entries whose file name repeats an earlier entry's, optionally writing
// KILLDBL.BAT (and killdbl.sh) that delete the duplicates from disk.
extern bool batchFileOk;
void compressDialog();
// mode 1: compress only; mode 6: also write the batch file.
void compressDatabase(int mode);
