// Placeholder until this part is built; its owner replaces the bodies.
#include "database/compression.h"
bool batchFileOk = false;
void compressDialog() {}
void compressDatabase(int) {}
