#pragma once
// Files for tests: whole files read and written in one call, write permission taken away and
// given back, and the folder where tests leave their snapshots for a person to look at.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/status.h"

// The bytes of a file; empty when it cannot be read.
std::string readFileText(const std::filesystem::path& path);
std::vector<uint8_t> readFileBytes(const std::filesystem::path& path);

// Replaces the file with `content`, creating its parent folders first.
void writeFile(const std::filesystem::path& path, std::string_view content);
void writeFile(const std::filesystem::path& path, const std::vector<uint8_t>& content);

// Makes a file or folder read-only for this user: without write permission and, where
// permissions do not bind (the super-user), refused by the file services as a read-only object
// (denyAccessForTesting), so that what the program does through them fails the same way. False
// when neither works here; a test that needs it then skips. makeWritable undoes both (call it
// before the folder is removed).
bool makeReadOnly(const std::filesystem::path& path);
void makeWritable(const std::filesystem::path& path);

// A file read and written through the DOS file services (dosOpen/dosRead, dosCreate/dosWrite),
// as the program reaches it. The read gives "<cannot open>" when the file cannot be opened; the
// write gives the first failure of creating, writing or closing.
std::string readDosFile(std::string_view dosPath);
Status writeDosFile(std::string_view dosPath, std::string_view text);

// Where a test writes a picture of what it saw (a file `name` in the build folder's
// snapshots/, or /tmp/snapshots/ without a build folder); the folder is created.
std::string snapshotPath(const std::string& name);
