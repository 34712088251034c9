// Placeholder until this part is built; its owner replaces the bodies.
#include "app/about_box.h"
void aboutBox() {}
