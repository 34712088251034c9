// The video window's size and place: a few candidate corners, each scored by what it covers.
#include "platform/mci/video_placement.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

int64_t overlapArea(const Rect& a, const Rect& b) {
  int64_t w = std::min(a.right, b.right) - std::max(a.left, b.left);
  int64_t h = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
  return w > 0 && h > 0 ? w * h : 0;
}

int clampTo(int value, int low, int high) {
  return high < low ? low : std::clamp(value, low, high);
}

}  // namespace

Point fitVideoToScreen(Point video, Point screen, Point frame) {
  const int maxWidth = std::max(1, screen.x - frame.x);
  const int maxHeight = std::max(1, screen.y - frame.y);
  video.x = std::max(1, video.x);
  video.y = std::max(1, video.y);
  if (video.x <= maxWidth && video.y <= maxHeight) return video;
  const double scale =
      std::min(static_cast<double>(maxWidth) / video.x, static_cast<double>(maxHeight) / video.y);
  return Point{std::clamp(static_cast<int>(video.x * scale + 0.5), 1, maxWidth),
               std::clamp(static_cast<int>(video.y * scale + 0.5), 1, maxHeight)};
}

Point placeVideoWindow(Point size, Rect screen, Rect owner, Rect keepClear) {
  const int maxX = screen.right - size.x;
  const int maxY = screen.bottom - size.y;
  auto rectAt = [&](Point p) { return Rect{p.x, p.y, p.x + size.x, p.y + size.y}; };
  auto onScreen = [&](Point p) {
    return p.x >= screen.left && p.y >= screen.top && p.x <= maxX && p.y <= maxY;
  };
  // Beside the owner, where there is room.
  const Point beside[] = {
      {owner.right, clampTo(owner.top, screen.top, maxY)},
      {clampTo(owner.left, screen.left, maxX), owner.bottom},
      {owner.left - size.x, clampTo(owner.top, screen.top, maxY)},
      {clampTo(owner.left, screen.left, maxX), owner.top - size.y},
  };
  for (Point p : beside)
    if (onScreen(p) && overlapArea(rectAt(p), owner) == 0) return p;
  if (maxX < screen.left || maxY < screen.top)
    return Point{clampTo(screen.left, screen.left, maxX), clampTo(screen.top, screen.top, maxY)};
  // Else the place that covers least: corners lined up with the edges of the part to keep
  // clear, of the owner and of the screen.
  const std::vector<int> xs = {
      keepClear.right, keepClear.left - size.x, owner.right, owner.left - size.x, maxX,
      screen.left};
  const std::vector<int> ys = {keepClear.top,
                               keepClear.bottom,
                               keepClear.top - size.y,
                               owner.top,
                               owner.bottom,
                               owner.top - size.y,
                               screen.top,
                               maxY};
  Point best{clampTo(xs[0], screen.left, maxX), clampTo(ys[0], screen.top, maxY)};
  int64_t bestKeep = overlapArea(rectAt(best), keepClear);
  int64_t bestOwner = overlapArea(rectAt(best), owner);
  for (int y : ys) {
    for (int x : xs) {
      const Point p{clampTo(x, screen.left, maxX), clampTo(y, screen.top, maxY)};
      const int64_t keep = overlapArea(rectAt(p), keepClear);
      const int64_t covered = overlapArea(rectAt(p), owner);
      if (keep < bestKeep || (keep == bestKeep && covered < bestOwner)) {
        best = p;
        bestKeep = keep;
        bestOwner = covered;
      }
    }
  }
  return best;
}

VideoWindowPlace chooseVideoWindowPlace(Point video, Point frame, Rect screen, Rect owner,
                                        Rect keepClear) {
  auto outerOf = [&](Point client) { return Point{client.x + frame.x, client.y + frame.y}; };
  VideoWindowPlace place;
  place.client = fitVideoToScreen(video, Point{screen.width(), screen.height()}, frame);
  place.at = placeVideoWindow(outerOf(place.client), screen, owner, keepClear);
  const Point outer = outerOf(place.client);
  if (overlapArea(Rect{place.at.x, place.at.y, place.at.x + outer.x, place.at.y + outer.y},
                  keepClear) == 0)
    return place;
  // The parts of the screen beside the part to keep clear, each as large as the screen allows.
  const Rect parts[] = {
      {std::max(screen.left, keepClear.right), screen.top, screen.right, screen.bottom},
      {screen.left, screen.top, std::min(screen.right, keepClear.left), screen.bottom},
      {screen.left, std::max(screen.top, keepClear.bottom), screen.right, screen.bottom},
      {screen.left, screen.top, screen.right, std::min(screen.bottom, keepClear.top)},
  };
  int64_t bestArea = 0;
  for (const Rect& part : parts) {
    if (part.width() <= frame.x || part.height() <= frame.y) continue;
    const Point client = fitVideoToScreen(video, Point{part.width(), part.height()}, frame);
    const int64_t area = int64_t{client.x} * client.y;
    if (area <= bestArea) continue;
    bestArea = area;
    place.client = client;
    place.at = placeVideoWindow(outerOf(client), part, owner, keepClear);
  }
  return place;
}
