#pragma once
// The kinds of media files the program knows and the extensions that make a file one of them:
// the one table that the scan, the list's kind filter, the player and the file commands read.
// The benchmarks take their extensions from it too, and a test checks that README.md and the
// manual page list exactly these.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The values of the kind filter, in the order of the Display radio buttons.
constexpr int32_t KindWav = 1;
constexpr int32_t KindMid = 2;
constexpr int32_t KindAvi = 3;
constexpr int32_t KindPics = 4;
constexpr int32_t KindAll = 5;

struct MediaKind {
  int32_t kind;
  // The kind's extensions, each with its dot, run together (".bmp.dib.pcx...").
  std::string_view extensions;
  // Played through MCI by the player; the other kinds are shown by the picture viewer.
  bool playable;
};

// Every kind but All, in filter order. The rules below match texts against these extension
// lists run together, so the order of the rows is part of what the rules accept.
inline constexpr MediaKind MediaKinds[] = {
    {KindWav, ".wav", true},
    {KindMid, ".mid", true},
    {KindAvi, ".avi", true},
    {KindPics, ".bmp.dib.pcx.gif.jif.jpg.tga.rle.wmf", false},
};

// The extensions of one kind; empty for All and for a number that is no kind.
std::string_view extensionsOf(int32_t kind);
// The extensions of every kind run together in table order (".wav.mid.avi.bmp....wmf").
const std::string& allMediaExtensions();
// Each extension of every kind, with its dot, in table order (".wav", ".mid", ... ".wmf").
std::vector<std::string_view> eachMediaExtension();
// True when the file name `name` (without its folder) has a dot and its part from the last dot
// on is one of the extensions, compared without regard to ASCII case ("a.WAV" is one, "w" and
// "a.wave" are none).
bool hasMediaExtension(std::string_view name);
// The extensions of the playable kinds run together in table order (".wav.mid.avi").
const std::string& playableExtensions();

// Whether a database entry belongs to `kind`, by its last four characters compared as bytes
// (entries are lower case): for WAV, MID and AVI they must be the kind's extension; for Pics
// they must occur somewhere in its extensions, so a tail that spans two of them ("p.di") counts
// as well, as the program has always tested it; an empty entry is no picture. Every entry
// belongs to All and to a number that is no kind.
bool entryIsOfKind(std::string_view entry, int32_t kind);
