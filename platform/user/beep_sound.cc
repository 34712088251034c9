// The sound of messageBeep, as the layer that owns the sound output set it.
#include "platform/user/beep_sound.h"

#include <atomic>

namespace {
std::atomic<BeepSound> beepSound{nullptr};
}  // namespace

void setBeepSound(BeepSound sound) { beepSound = sound; }

void playBeepSound() {
  if (BeepSound sound = beepSound.load()) sound();
}
