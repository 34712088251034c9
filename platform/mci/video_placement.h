#pragma once
// Where the media engine puts a video window and how large it may be: out of the way of the
// program's own window (the part of it the user works with above all), fully on the screen,
// and never larger than the screen. Pure geometry.
#include "platform/user/user.h"

// The client size a video of `video` pixels is shown at on a screen of `screen` pixels when the
// window's frame takes `frame` (the outer size less the client size): the video itself when it
// fits, else scaled down, keeping its proportion, to the largest size that fits (at least 1 x 1).
Point fitVideoToScreen(Point video, Point screen, Point frame);

// The outer top-left corner of a window of outer size `size` on `screen` (both in screen
// coordinates) next to the window `owner`, keeping clear of `keepClear` (a part of `owner`):
// - to the right of `owner`, else below, left of or above it, the first of these where the
//   whole window fits on the screen without covering `owner`, aligned with `owner`'s top (or
//   left) edge as far as the screen allows;
// - else the place fully on the screen that covers the least of `keepClear`, and of those the
//   least of `owner` (the first found in the order right, below, left, above of `keepClear`).
// A window larger than the screen goes to the screen's top-left corner.
Point placeVideoWindow(Point size, Rect screen, Rect owner, Rect keepClear);

// The client size and outer top-left corner of the window of a video of `video` pixels whose
// frame takes `frame`: the size of fitVideoToScreen at the place of placeVideoWindow when that
// place covers nothing of `keepClear`; else the video is scaled down (keeping its proportion) to
// the largest size that fits in one of the parts of the screen right of, left of, below or above
// `keepClear`, and placed there as placeVideoWindow places it on that part. So the window never
// covers `keepClear` while the screen has room beside it for a window of 1 x 1.
struct VideoWindowPlace {
  Point client;
  Point at;
};
VideoWindowPlace chooseVideoWindowPlace(Point video, Point frame, Rect screen, Rect owner,
                                        Rect keepClear);
