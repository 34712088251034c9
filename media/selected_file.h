#pragma once
// The checks the player and the picture viewer run on the selected file (osPath, from
// currentFileText) before they open it.
#include <optional>
#include <string>
#include <string_view>

// The file must be found by find-first with mask 0x33 (hidden files too, system files not);
// otherwise the "not or no longer available" box is shown. A file that the plain existence test
// (mask 0x01) cannot see is hidden: it is copied to tempCopyPath and hiddenDisplayText becomes
// "(hidden) " + currentFileText; when the copy fails, the box `hiddenCopyFailure` + path + " !"
// is shown. Returns nothing after a box, otherwise whether the file is hidden.
std::optional<bool> checkSelectedFile(std::string_view hiddenCopyFailure);

// A beep, then an OK box titled "VORN: Error" with the text cut to 240 characters.
void fileErrorBox(const std::string& text);
