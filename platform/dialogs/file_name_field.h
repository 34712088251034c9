#pragma once
// What the file dialogs make of the text typed into their "File Name:" field, as Windows 3.1
// does: a pattern ("*.TXT", "..\*.VDB") changes the listed folder and pattern; a folder or a
// drive ("..", "SUB", "D:", "D:\MUSIC\") changes into it; anything else names a file, to which
// the default extension is added when it has none. Pure text work against the dialog's own
// current folder (paths are parsed by parseDosPathFrom of dos_path.h); whether folders and files
// exist is asked by the dialog.
#include <string>
#include <string_view>

#include "platform/dos/dos_path.h"

enum class FieldMeaning {
  Nothing,       // Blank field.
  Pattern,       // `folder` is where to list, `name` the pattern.
  Folder,        // `folder` is a folder (or drive) to change into, if it exists.
  FolderOrFile,  // `folder`/`name` is a folder if one exists, else a file named `name` in it.
  Invalid,       // Not a usable name (bad drive, too long, characters DOS refuses).
};

struct [[nodiscard]] FieldResult {
  FieldMeaning meaning = FieldMeaning::Nothing;
  DosPath folder;
  std::string name;  // The last component as typed (a pattern or a file name).
};

// Classifies the typed text; blanks around it are ignored.
FieldResult interpretFileNameField(const DosPath& current, std::string_view text);

// The name with the default extension added when it has none: "DATA" -> "DATA.VDB". A name that
// ends in a dot keeps no extension and loses the dot ("DATA." -> "DATA"), as in Windows 3.1.
std::string withDefaultExtension(std::string_view name, std::string_view defaultExtension);

// The characters a file name may not hold: control characters and " * / : < > ? \ |.
bool isValidFileName(std::string_view name);
