// The user's German text of a runtime error: which file, what could not be done to it and why,
// in the program's code page; what the user cannot act on points to the error log.
#include "platform/file/errortext.h"
#include "platform/text/text.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

using rt::ErrorKind;
using rt::RuntimeError;

// Each case pairs a RuntimeError with the German message expected for it. The error kind picks the
// verb: geschrieben, angelegt, gelesen or geöffnet. The OS code picks the reason: ENOSPC leads
// with a full disk, EDQUOT gets its own wording, and ENOENT on a write names the missing parent
// folder. An OS code with no wording of its own, as with EXDEV, is given by its number. Without a
// file name the text turns generic ("Eine Tabelle"), and a sharing error names only the file's
// base name. Expression and Argument errors point to error.log instead, naming the file only when
// one is given.
TEST(ErrorText, SaysInGermanWhatHappenedToWhichFile) {
    // The expected texts are kept in UTF-8 so the German stays readable here, while errorMessage
    // works in the program's code page; the loop converts in both directions to compare them.
    struct Fall {
        RuntimeError fehler;
        const char *text; // UTF-8
    } faelle[] = {
        {RuntimeError(ErrorKind::Sharing, "table is in use, exclusive open refused", "/d/kolliwerk/verkauf.dbf", EAGAIN, true),
         "Die Tabelle verkauf.dbf wird gerade von einem anderen Programm benutzt (vielleicht von einer zweiten Kopie "
         "dieses Programms). Bitte versuchen Sie es noch einmal, sobald es sie freigegeben hat."},
        {RuntimeError(ErrorKind::Sharing, "table is in use by another user"),
         "Eine Tabelle wird gerade von einem anderen Programm benutzt (vielleicht von einer zweiten Kopie "
         "dieses Programms). Bitte versuchen Sie es noch einmal, sobald es sie freigegeben hat."},
        {RuntimeError(ErrorKind::Write, "write error", "/d/kolliwerk/verkauf.dbf", ENOSPC),
         "Die Festplatte ist voll: die Datei /d/kolliwerk/verkauf.dbf konnte nicht geschrieben werden."},
        {RuntimeError(ErrorKind::Create, "cannot create index file", "/d/kolliwerk/verkauf.ntx", ENOSPC),
         "Die Festplatte ist voll: die Datei /d/kolliwerk/verkauf.ntx konnte nicht angelegt werden."},
        {RuntimeError(ErrorKind::Write, "write error", "/d/kolliwerk/verkauf.dbf", EDQUOT),
         "Die Datei /d/kolliwerk/verkauf.dbf konnte nicht geschrieben werden: kein Platz mehr auf dem Datenträger."},
        {RuntimeError(ErrorKind::Write, "write error", "/d/kolliwerk/email/email1.htm", ENOENT),
         "Die Datei /d/kolliwerk/email/email1.htm konnte nicht geschrieben werden: der Ordner /d/kolliwerk/email fehlt."},
        {RuntimeError(ErrorKind::Write, "table opened read-only", "/d/kolliwerk/OPTIONS.DBF"),
         "Die Datei /d/kolliwerk/OPTIONS.DBF konnte nicht geschrieben werden."},
        {RuntimeError(ErrorKind::Read, "read error", "/d/kolliwerk/umsatz.dbf", EIO),
         "Die Datei /d/kolliwerk/umsatz.dbf konnte nicht gelesen werden: der Datenträger meldet einen "
         "Ein-/Ausgabefehler."},
        {RuntimeError(ErrorKind::Open, "cannot open table", "/d/Bücher/jahresst.dbf", ENOENT),
         "Die Datei /d/Bücher/jahresst.dbf konnte nicht geöffnet werden: sie ist nicht vorhanden."},
        {RuntimeError(ErrorKind::Open, "cannot open table", "/d/kolliwerk/storno.dbf", EACCES),
         "Die Datei /d/kolliwerk/storno.dbf konnte nicht geöffnet werden: keine Leseberechtigung."},
        {RuntimeError(ErrorKind::Write, "cannot replace table", "/d/kolliwerk/storno.dbf", EXDEV),
         "Die Datei /d/kolliwerk/storno.dbf konnte nicht geschrieben werden: Fehler 18 des Betriebssystems."},
        {RuntimeError(ErrorKind::Corrupt, "not a DBF table", "/d/kolliwerk/import.dbf"),
         "Die Datei /d/kolliwerk/import.dbf ist beschädigt oder hat nicht das erwartete Format."},
        {RuntimeError(ErrorKind::Expression, "unknown field name x"),
         "Im Programm ist ein Fehler aufgetreten. Die Einzelheiten stehen im Fehlerprotokoll error.log."},
        {RuntimeError(ErrorKind::Argument, "unknown field x in VERKAUF", "/d/kolliwerk/verkauf.dbf"),
         "Im Programm ist ein Fehler aufgetreten (Datei /d/kolliwerk/verkauf.dbf). Die Einzelheiten stehen im "
         "Fehlerprotokoll error.log."},
    };
    for (const Fall &f : faelle) {
        // Several cases share a kind, so each failure is labelled with the error's technical text
        // to show which case it was.
        SCOPED_TRACE(f.fehler.what());
        // The result is code-page bytes, not UTF-8, so it cannot be compared with the expected
        // text directly.
        const std::string text = rt::file::errorMessage(f.fehler);
        // Comparing in UTF-8 gives a readable diff of the German text when the wording is off; the
        // byte comparison below checks the converted form itself.
        EXPECT_EQ(rt::text::oemToUtf8(text), f.text);
        // The program's code page: what it shows is OEM text.
        EXPECT_EQ(text, rt::text::utf8ToOem(f.text));
    }
}

} // namespace
