// Placeholder until this part is built; its owner replaces the bodies.
#include "database/sort.h"
void sortDatabase() {}
