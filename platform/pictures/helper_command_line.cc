// The helper's command line, written and read.
#include "platform/pictures/helper_command_line.h"

#include <charconv>
#include <cstdint>

namespace {

// Reads the words one after the other; any failure sticks.
class WordReader {
 public:
  explicit WordReader(std::span<const std::string_view> words) : words_(words) {}
  bool failed() const { return failed_; }
  bool atEnd() const { return next_ == words_.size(); }
  std::string_view word() {
    if (next_ >= words_.size()) {
      failed_ = true;
      return {};
    }
    return words_[next_++];
  }
  int64_t number(int64_t low, int64_t high) {
    const std::string_view w = word();
    int64_t value = 0;
    const auto [end, error] = std::from_chars(w.data(), w.data() + w.size(), value);
    if (failed_ || w.empty() || error != std::errc() || end != w.data() + w.size() || value < low ||
        value > high) {
      failed_ = true;
      return low;
    }
    return value;
  }
  int integer() { return static_cast<int>(number(INT32_MIN, INT32_MAX)); }
  bool flag() { return number(0, 1) == 1; }
  uint32_t colour() { return static_cast<uint32_t>(number(0, 0xFFFFFF)); }
  Point point() {
    const int x = integer();
    return {x, integer()};
  }

 private:
  std::span<const std::string_view> words_;
  size_t next_ = 0;
  bool failed_ = false;
};

void put(std::vector<std::string>* words, int64_t value) {
  words->push_back(std::to_string(value));
}
void put(std::vector<std::string>* words, Point p) {
  put(words, p.x);
  put(words, p.y);
}

}  // namespace

std::vector<std::string> decodeCommandLine(std::string_view fileName, const ShowRule& rule) {
  std::vector<std::string> words = {"decode", std::string(fileName)};
  for (const int v : {rule.largeWidth, rule.largeHeight, rule.shownWidth, rule.shownHeight}) {
    put(&words, v);
  }
  return words;
}

std::vector<std::string> playCommandLine(const MetafileStart& start, const MetafileCanvas& canvas) {
  std::vector<std::string> words = {"play"};
  put(&words, canvas.width);
  put(&words, canvas.height);
  put(&words, canvas.alpha);
  put(&words, canvas.smoothEdges);
  put(&words, canvas.origin);
  const LogicalMapping& m = start.mapping;
  put(&words, m.mapMode);
  for (const Point p : {m.windowOrg, m.windowExt, m.viewportOrg, m.viewportExt}) put(&words, p);
  put(&words, start.penNull);
  put(&words, start.penColour);
  put(&words, start.brushNull);
  put(&words, start.brushColour);
  put(&words, start.textColour);
  put(&words, start.backgroundColour);
  put(&words, start.backgroundOpaque);
  put(&words, static_cast<int64_t>(canvas.clip.size()));
  for (const Rect& r : canvas.clip) {
    for (const int v : {r.left, r.top, r.right, r.bottom}) put(&words, v);
  }
  return words;
}

std::optional<HelperRequest> parseHelperCommandLine(std::span<const std::string_view> words) {
  WordReader r(words);
  HelperRequest request;
  const std::string_view kind = r.word();
  if (kind == "decode") {
    request.kind = HelperRequest::Kind::Decode;
    request.fileName = std::string(r.word());
    ShowRule& rule = request.rule;
    for (int* v : {&rule.largeWidth, &rule.largeHeight, &rule.shownWidth, &rule.shownHeight}) {
      *v = static_cast<int>(r.number(0, MaxPictureSide));
    }
  } else if (kind == "play") {
    request.kind = HelperRequest::Kind::Play;
    MetafileCanvas& c = request.canvas;
    c.width = r.integer();
    c.height = r.integer();
    c.alpha = r.flag();
    c.smoothEdges = r.flag();
    c.origin = r.point();
    MetafileStart& s = request.start;
    s.mapping.mapMode = static_cast<int>(r.number(MM_MIN, MM_MAX));
    for (Point* p : {&s.mapping.windowOrg, &s.mapping.windowExt, &s.mapping.viewportOrg,
                     &s.mapping.viewportExt}) {
      *p = r.point();
    }
    s.penNull = r.flag();
    s.penColour = r.colour();
    s.brushNull = r.flag();
    s.brushColour = r.colour();
    s.textColour = r.colour();
    s.backgroundColour = r.colour();
    s.backgroundOpaque = r.flag();
    const auto count = static_cast<size_t>(r.number(0, MaxCanvasClipRects));
    for (size_t i = 0; i < count && !r.failed(); ++i) {
      Rect rect;
      for (int* v : {&rect.left, &rect.top, &rect.right, &rect.bottom}) *v = r.integer();
      c.clip.push_back(rect);
    }
    if (!pictureSizeAccepted(c.width, c.height)) return std::nullopt;
  } else if (kind == "probe") {
    request.kind = HelperRequest::Kind::Probe;
    while (!r.atEnd()) request.probe.emplace_back(r.word());
    if (request.probe.empty()) return std::nullopt;
  } else {
    return std::nullopt;
  }
  if (r.failed() || !r.atEnd()) return std::nullopt;
  return request;
}
