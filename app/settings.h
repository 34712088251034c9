#pragma once
// VORN.INI: display mode, last database, window positions.
void readSettings();
void writeSettings();
