// Placeholder until this part is built; its owner replaces the bodies.
#include "database/database_file.h"
void loadDatabase(std::string_view) {}
void saveDatabase(std::string_view) {}
void openDatabaseFile(std::string_view) {}
void openDatabaseCommand() {}
void saveDatabaseAsCommand() {}
