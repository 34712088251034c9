#pragma once
// sortDatabase: lower-cases slots 0 to entryCount and brings them into ascending byte order,
// with the status texts of the exchange insertion sort it replaces ("Sorting file-list",
// progress every 25th step, then empty), in O(N log N).
#include <string>
#include <string_view>
#include <vector>

void sortDatabase();

// The status texts sortDatabase shows for N = `entryCount` entries, in order.
std::vector<std::string> sortStatusTexts(int entryCount);
// The unsigned byte-by-byte order of the sort: true when `a` sorts before `b`.
bool sortsBefore(std::string_view a, std::string_view b);
