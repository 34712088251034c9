#pragma once
// The media player: selection feedback, the Play command and the modal MCI player.
#include <string>

// The selected file's path in OEM characters, as the player and the viewer open it.
extern std::string osPath;
// What currentFileText becomes after a hidden file was played or shown: "(hidden) " + its path.
extern std::string hiddenDisplayText;
// A new selection in the file list: closes the viewer, shows Play for a row ("Play: " or "Show: "
// and its path in currentFileText and on the status line, Endless-Loop enabled only for a
// playable file), or hides it without one.
void selectionChanged();
// The Play button: plays the selected file (playMediaFile) when it is of a playable kind, else
// shows it (showPicture); without a selection only hides the button. Then the status line shows
// the path, unless the play ended because the sound output went away: that text stays.
void playCommand();
// Plays the file of currentFileText modally with MainWindow locked but for Pause and End, again
// and again while Endless-Loop is ticked. A play that fails because the sound output went away
// (MCI_NOTIFY_FAILURE with the device "not ready") ends the player, not repeated, with
// "Playing stopped: the sound output is no longer available" on the status line.
void playMediaFile();
// The player keeps the addresses of MMSYSTEM's functions once it has found them; tests of a
// machine without MMSYSTEM make it look them up again.
void forgetMmsystemForTesting();
