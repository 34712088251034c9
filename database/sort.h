#pragma once
// sortDatabase: lower-cases slots 0 to entryCount and brings them into ascending byte order,
// with the status texts of the exchange insertion sort it replaces ("Sorting file-list",
// progress every 25th step, then empty), in O(N log N).
void sortDatabase();
