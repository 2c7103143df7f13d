/*
 * Builds the German texts the user sees for a runtime error. errorMessage chooses the sentence by
 * error kind. Sharing goes to sharing(). The kinds that verb() can name become "… konnte nicht …
 * werden", followed by the clause from osReason. Corrupt and ZeroDivide get fixed sentences, and
 * every other kind points to error.log. File names pass through oem(), so the whole message stays
 * in the code page of the surrounding text.
 */
#include "platform/file/errortext.h"

#include "platform/text/text.h"

#include <cerrno>

// The texts are OEM (code page 850): ä 0x84, ö 0x94, ü 0x81, ß 0xE1.
namespace rt::file {

namespace {

std::string oem(const std::filesystem::path &p) { return rt::text::utf8ToOem(p.string()); }

// Write and Create count as writing. osReason uses this to tell a missing folder from a missing
// file, and write permission from read permission.
bool writing(rt::ErrorKind kind) { return kind == rt::ErrorKind::Write || kind == rt::ErrorKind::Create; }

// What the sentence says could not be done to the file.
const char *verb(rt::ErrorKind kind) {
    switch (kind) {
    case rt::ErrorKind::Write: return "geschrieben";
    case rt::ErrorKind::Create: return "angelegt";
    case rt::ErrorKind::Read: return "gelesen";
    case rt::ErrorKind::Open: return "ge\x94" "ffnet";
    case rt::ErrorKind::Lock: return "gesperrt";
    // Kinds such as Corrupt or ZeroDivide have no verb, so errorMessage goes on to its later
    // branches.
    default: return nullptr;
    }
}

// The sentence starts with the text.
std::string capital(std::string s) {
    // Only the first byte is raised. Callers always pass a sentence that starts with "eine Datei"
    // or "die Datei", so for example "die Datei x" becomes "Die Datei x".
    s[0] = rt::text::upperChar(s[0]);
    return s;
}

std::string sharing(const rt::RuntimeError &e) {
    const std::filesystem::path file(e.file);
    std::string was = "Eine Tabelle";
    // The extension is compared in lower case, so "VERKAUF.DBF" is still called a table, and only
    // the file name is shown, not the path.
    if (!e.file.empty())
        was = (rt::text::lower(file.extension().string()) == ".dbf" ? "Die Tabelle " : "Die Datei ") +
              oem(file.filename());
    return was + " wird gerade von einem anderen Programm benutzt (vielleicht von einer zweiten Kopie "
                 "dieses Programms). Bitte versuchen Sie es noch einmal, sobald es sie freigegeben hat.";
}

} // namespace

std::string osReason(rt::ErrorKind kind, const std::filesystem::path &file, int osCode) {
    switch (osCode) {
    // Zero means no system error, and errorMessage then ends the sentence without a reason.
    case 0: return {};
    case ENOENT:
        // For a write or create, ENOENT blames the parent folder. Writing c:\daten\x.dbf with no
        // daten folder names the folder that holds x.dbf.
        return writing(kind) ? "der Ordner " + oem(file.parent_path()) + " fehlt" : "sie ist nicht vorhanden";
    case EACCES:
    case EPERM:
        // A refused lock or shared open reports another program, not missing rights.
        if (kind == rt::ErrorKind::Lock || kind == rt::ErrorKind::Sharing)
            return "ein anderes Programm benutzt sie";
        return writing(kind) ? "keine Schreibberechtigung" : "keine Leseberechtigung";
    case EAGAIN: return "ein anderes Programm benutzt sie";
    case ENOSPC:
    case EDQUOT: return "kein Platz mehr auf dem Datentr\x84ger";
    case EFBIG: return "die Datei wird zu gro\xE1";
    case EROFS: return "der Datentr\x84ger ist schreibgesch\x81tzt";
    case EIO: return "der Datentr\x84ger meldet einen Ein-/Ausgabefehler";
    case EISDIR: return "das ist ein Ordner";
    case ENOTDIR: return "ein Teil des Pfades ist kein Ordner";
    case ENAMETOOLONG: return "der Name ist zu lang";
    case EMFILE:
    case ENFILE: return "es sind zu viele Dateien ge\x94" "ffnet";
    case ENOMEM: return "der Arbeitsspeicher reicht nicht";
    case EBUSY:
    case ETXTBSY: return "sie ist belegt";
    case EBADF: return writing(kind) ? "sie ist nur zum Lesen ge\x94" "ffnet" : "sie ist nicht ge\x94" "ffnet";
    // An unlisted code is shown by number, for example 999 gives "Fehler 999 des Betriebssystems".
    default: return "Fehler " + std::to_string(osCode) + " des Betriebssystems";
    }
}

std::string errorMessage(const rt::RuntimeError &e) {
    // Sharing is answered before anything else, so its osCode is never looked at.
    if (e.kind == rt::ErrorKind::Sharing)
        return sharing(e);
    const std::string datei = e.file.empty() ? "eine Datei" : "die Datei " + oem(e.file);
    if (const char *tun = verb(e.kind)) {
        const std::string satz = datei + " konnte nicht " + tun + " werden";
        // ENOSPC is checked before osReason, so the full disk leads the sentence and no reason is
        // appended. satz keeps its lower-case "die Datei".
        if (e.osCode == ENOSPC)
            return "Die Festplatte ist voll: " + satz + ".";
        const std::string warum = osReason(e.kind, e.file, e.osCode);
        // Read of x with ENOENT gives "Die Datei x konnte nicht gelesen werden: sie ist nicht
        // vorhanden."
        return capital(satz) + (warum.empty() ? "" : ": " + warum) + ".";
    }
    if (e.kind == rt::ErrorKind::Corrupt)
        return capital(datei) + " ist besch\x84" "digt oder hat nicht das erwartete Format.";
    if (e.kind == rt::ErrorKind::ZeroDivide)
        return "Division durch null.";
    return "Im Programm ist ein Fehler aufgetreten" + (e.file.empty() ? std::string() : " (Datei " + oem(e.file) + ")") +
           ". Die Einzelheiten stehen im Fehlerprotokoll error.log.";
}

} // namespace rt::file
