// Parsing of MCI command strings and the texts of MCI error codes.
#include "platform/mci/mci_command.h"

#include <vector>

#include "platform/base/text_case.h"

namespace {

struct Word {
  std::string text;
  bool quoted = false;
};

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Splits the command into words. A double quote starts a quoted word that runs to the next
// double quote; two double quotes inside it stand for one.
uint32_t splitWords(std::string_view text, std::vector<Word>* words) {
  size_t i = 0;
  while (i < text.size()) {
    if (isBlank(text[i])) {
      ++i;
      continue;
    }
    Word word;
    if (text[i] == '"') {
      word.quoted = true;
      ++i;
      bool closed = false;
      while (i < text.size()) {
        if (text[i] == '"') {
          if (i + 1 < text.size() && text[i + 1] == '"') {
            word.text += '"';
            i += 2;
            continue;
          }
          ++i;
          closed = true;
          break;
        }
        word.text += text[i++];
      }
      if (!closed) return MCIERR_NO_CLOSING_QUOTE;
    } else {
      while (i < text.size() && !isBlank(text[i])) word.text += text[i++];
    }
    words->push_back(std::move(word));
  }
  return 0;
}

bool isKeyword(const Word& word, std::string_view keyword) {
  return !word.quoted && equalsAsciiNoCase(word.text, keyword);
}

uint32_t parseNumber(const Word& word, uint32_t* out) {
  if (word.text.empty()) return MCIERR_BAD_INTEGER;
  uint64_t value = 0;
  for (char c : word.text) {
    if (c < '0' || c > '9') return MCIERR_BAD_INTEGER;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    if (value > 0xFFFFFFFFu) return MCIERR_BAD_INTEGER;
  }
  *out = static_cast<uint32_t>(value);
  return 0;
}

struct VerbName {
  std::string_view name;
  MciVerb verb;
};
constexpr VerbName verbs[] = {
    {"open", MciVerb::Open},     {"play", MciVerb::Play},   {"pause", MciVerb::Pause},
    {"resume", MciVerb::Resume}, {"stop", MciVerb::Stop},   {"seek", MciVerb::Seek},
    {"status", MciVerb::Status}, {"close", MciVerb::Close},
};

}  // namespace

MciDeviceType deviceTypeForElement(std::string_view element) {
  size_t dot = element.rfind('.');
  size_t slash = element.find_last_of("\\/:");
  if (dot == std::string_view::npos || (slash != std::string_view::npos && slash > dot))
    return MciDeviceType::None;
  std::string_view ext = element.substr(dot + 1);
  if (equalsAsciiNoCase(ext, "wav")) return MciDeviceType::WaveAudio;
  if (equalsAsciiNoCase(ext, "mid") || equalsAsciiNoCase(ext, "rmi"))
    return MciDeviceType::Sequencer;
  if (equalsAsciiNoCase(ext, "avi")) return MciDeviceType::AviVideo;
  return MciDeviceType::None;
}

std::string_view deviceTypeName(MciDeviceType type) {
  switch (type) {
    case MciDeviceType::WaveAudio:
      return "waveaudio";
    case MciDeviceType::Sequencer:
      return "sequencer";
    case MciDeviceType::AviVideo:
      return "avivideo";
    case MciDeviceType::None:
      break;
  }
  return "";
}

MciDeviceType deviceTypeFromName(std::string_view name) {
  for (MciDeviceType t :
       {MciDeviceType::WaveAudio, MciDeviceType::Sequencer, MciDeviceType::AviVideo})
    if (equalsAsciiNoCase(name, deviceTypeName(t))) return t;
  return MciDeviceType::None;
}

MciParseResult parseMciCommand(std::string_view text) {
  MciParseResult result;
  std::vector<Word> words;
  if (uint32_t error = splitWords(text, &words)) return {error, {}};
  if (words.empty()) return {MCIERR_MISSING_COMMAND_STRING, {}};

  MciCommand& c = result.command;
  bool known = false;
  if (!words[0].quoted) {
    for (const VerbName& v : verbs) {
      if (equalsAsciiNoCase(words[0].text, v.name)) {
        c.verb = v.verb;
        known = true;
      }
    }
  }
  if (!known) return {MCIERR_UNRECOGNIZED_COMMAND, {}};
  if (words.size() < 2 || words[1].text.empty()) return {MCIERR_MISSING_DEVICE_NAME, {}};
  c.device = words[1].text;
  if (c.verb == MciVerb::Close && isKeyword(words[1], "all")) c.allDevices = true;

  bool seenType = false, seenAlias = false, seenFrom = false, seenTo = false;
  for (size_t i = 2; i < words.size(); ++i) {
    const Word& w = words[i];
    // The value after a keyword such as "from" or "alias".
    auto value = [&](const Word** out) -> uint32_t {
      if (i + 1 >= words.size()) return MCIERR_MISSING_PARAMETER;
      *out = &words[++i];
      return 0;
    };
    auto once = [](bool* seen) -> uint32_t {
      if (*seen) return MCIERR_DUPLICATE_FLAGS;
      *seen = true;
      return 0;
    };
    const Word* v = nullptr;
    uint32_t error = 0;
    if (isKeyword(w, "notify")) {
      error = once(&c.notify);
    } else if (isKeyword(w, "wait")) {
      error = once(&c.wait);
    } else if (c.verb == MciVerb::Open && isKeyword(w, "type")) {
      if (!(error = once(&seenType)) && !(error = value(&v))) {
        c.type = deviceTypeFromName(v->text);
        if (c.type == MciDeviceType::None) error = MCIERR_INVALID_DEVICE_NAME;
      }
    } else if (c.verb == MciVerb::Open && isKeyword(w, "alias")) {
      if (!(error = once(&seenAlias)) && !(error = value(&v))) {
        c.alias = v->text;
        if (c.alias.empty()) error = MCIERR_MISSING_PARAMETER;
      }
    } else if (c.verb == MciVerb::Play && isKeyword(w, "from")) {
      uint32_t n = 0;
      if (!(error = once(&seenFrom)) && !(error = value(&v)) && !(error = parseNumber(*v, &n)))
        c.from = n;
    } else if ((c.verb == MciVerb::Play || c.verb == MciVerb::Seek) && isKeyword(w, "to")) {
      uint32_t n = 0;
      if (!(error = once(&seenTo)) && !(error = value(&v))) {
        if (c.verb == MciVerb::Seek && isKeyword(*v, "start")) {
          c.seekTarget = MciSeekTarget::Start;
        } else if (c.verb == MciVerb::Seek && isKeyword(*v, "end")) {
          c.seekTarget = MciSeekTarget::End;
        } else if (!(error = parseNumber(*v, &n))) {
          c.to = n;
          if (c.verb == MciVerb::Seek) c.seekTarget = MciSeekTarget::Position;
        }
      }
    } else if (c.verb == MciVerb::Status && c.statusItem == MciStatusItem::None &&
               (isKeyword(w, "mode") || isKeyword(w, "length") || isKeyword(w, "position"))) {
      c.statusItem = isKeyword(w, "mode")     ? MciStatusItem::Mode
                     : isKeyword(w, "length") ? MciStatusItem::Length
                                              : MciStatusItem::Position;
    } else {
      error = MCIERR_UNRECOGNIZED_KEYWORD;
    }
    if (error) return {error, {}};
  }

  if (c.verb == MciVerb::Open && !c.allDevices) {
    if (c.type == MciDeviceType::None) {
      c.type = deviceTypeForElement(c.device);
      if (c.type == MciDeviceType::None) {
        // A bare device name opens no file; this stand-in plays only files.
        if (deviceTypeFromName(c.device) != MciDeviceType::None)
          return {MCIERR_FILENAME_REQUIRED, {}};
        return {MCIERR_EXTENSION_NOT_FOUND, {}};
      }
    }
  }
  if (c.verb == MciVerb::Open && c.allDevices) return {MCIERR_INVALID_DEVICE_NAME, {}};
  if (c.verb == MciVerb::Seek && c.seekTarget == MciSeekTarget::None)
    return {MCIERR_MISSING_PARAMETER, {}};
  if (c.verb == MciVerb::Status && c.statusItem == MciStatusItem::None)
    return {MCIERR_MISSING_PARAMETER, {}};
  if (c.verb == MciVerb::Play && c.from && c.to && *c.to < *c.from) return {MCIERR_OUTOFRANGE, {}};
  return result;
}

std::string mciErrorText(uint32_t error) {
  struct Text {
    uint32_t code;
    const char* text;
  };
  static constexpr Text texts[] = {
      {0, "The command was carried out."},
      {MCIERR_INVALID_DEVICE_ID, "There is no open device with this ID."},
      {MCIERR_UNRECOGNIZED_KEYWORD, "The command holds a word the device does not know."},
      {MCIERR_UNRECOGNIZED_COMMAND, "The device does not know this command."},
      {MCIERR_HARDWARE, "The media device does not work. Check its output."},
      {MCIERR_INVALID_DEVICE_NAME, "No device of this name is open or known."},
      {MCIERR_DEVICE_OPEN, "This alias is already in use. Choose another alias."},
      {MCIERR_CANNOT_LOAD_DRIVER, "The media system cannot start."},
      {MCIERR_MISSING_COMMAND_STRING, "The command is empty."},
      {MCIERR_BAD_INTEGER, "A number in the command is missing or not a number."},
      {MCIERR_MISSING_PARAMETER, "The command needs a further parameter."},
      {MCIERR_UNSUPPORTED_FUNCTION, "The device cannot carry out this command."},
      {MCIERR_FILE_NOT_FOUND, "The file cannot be found. Check the path and the file name."},
      {MCIERR_DEVICE_NOT_READY, "The device is not ready."},
      {MCIERR_INTERNAL, "The media system failed inside."},
      {MCIERR_EXTENSION_NOT_FOUND, "No device type belongs to this file extension."},
      {MCIERR_OUTOFRANGE, "A parameter is out of range for this command."},
      {MCIERR_DUPLICATE_ALIAS, "This alias is already in use. Choose another alias."},
      {MCIERR_MISSING_DEVICE_NAME, "The command names no device."},
      {MCIERR_NO_CLOSING_QUOTE, "A closing double quote is missing."},
      {MCIERR_DUPLICATE_FLAGS, "A parameter is given twice."},
      {MCIERR_INVALID_FILE,
       "The device cannot play this file. It may be damaged or of a format the device does not "
       "know."},
      {MCIERR_FILENAME_REQUIRED, "The command needs a file name."},
      {MCIERR_EXTRA_CHARACTERS, "Characters follow a quoted text."},
      {MCIERR_DEVICE_NOT_INSTALLED, "This device is not installed."},
      {MCIERR_FILE_READ, "The file cannot be read."},
      {MCIERR_SOUND_OUTPUT_UNAVAILABLE,
       "The sound output is not available. The sound system does not answer or has no output "
       "device."},
  };
  for (const Text& t : texts)
    if (t.code == error) return t.text;
  return "Unknown media system error.";
}
