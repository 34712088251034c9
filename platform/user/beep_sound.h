#pragma once
// The sound of messageBeep (user.h) on a desktop display. The window system owns no sound
// output: the layer that does (the media engine's message beep) sets the sound here. The
// headless display stays silent whatever is set.
//
// Threading: set before the window system starts; played on the program's thread. A sound must
// return at once: the program's thread never waits for a sound library.
using BeepSound = void (*)();

// Sets the sound; nullptr makes the beep silent.
void setBeepSound(BeepSound sound);
// Plays the sound set, if any.
void playBeepSound();
