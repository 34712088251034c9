#pragma once
// The .VDB database file: CR LF lines, slot 0 first. Load and Save commands.
#include <string_view>

void loadDatabase(std::string_view path);
void saveDatabase(std::string_view path);
void openDatabaseFile(std::string_view path);
void openDatabaseCommand();
void saveDatabaseAsCommand();
