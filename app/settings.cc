// Placeholder until this part is built; its owner replaces the bodies.
#include "app/settings.h"
void readSettings() {}
void writeSettings() {}
