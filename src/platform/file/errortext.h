#pragma once
// What the user is told of a runtime error: German, in the OEM code page (850) like the
// program's other texts, with the file named. The technical text (what failed in which
// routine, the system's error number) is the error log's; these say what happened to which
// file and, where the user can do something about it, what.
#include "platform/core/error.h"

#include <filesystem>
#include <string>

namespace rt::file {

// The message for a box or a task's closing message:
// - a refused open (Sharing): "Die Tabelle verkauf.dbf wird gerade von einem anderen Programm
//   benutzt ...";
// - a full disk (ENOSPC, whatever the kind): "Die Festplatte ist voll: die Datei ... konnte nicht
//   geschrieben werden.";
// - Write, Create, Read, Open, Lock: "Die Datei <file> konnte nicht geschrieben (angelegt,
//   gelesen, geöffnet, gesperrt) werden: <osReason>." (without ": <osReason>" when osCode is 0);
// - Corrupt: "Die Datei <file> ist beschädigt ...";
// - anything else: a German text that points to the error log.
// The file is named by its full path; a refused table open by its file name.
std::string errorMessage(const rt::RuntimeError &error);

// Why a file could not be written, created, read, opened or locked, by the system's error
// number ("kein Platz mehr auf dem Datenträger", "keine Schreibberechtigung", "der Ordner <f>
// fehlt", ...); "" for 0. The kind tells a write from a read: a missing folder is what stops a
// write, a missing file what stops a read.
std::string osReason(rt::ErrorKind kind, const std::filesystem::path &file, int osCode);

} // namespace rt::file
