#include "shipping/mailtexte.h"

#include "platform/file/errortext.h"
#include "platform/file/file.h"
#include "platform/io/io.h"
#include "platform/text/text.h"
#include "shell/textfunktionen.h"

#include <cerrno>
#include <filesystem>
#include <memory>
#include <vector>

namespace kw::mailtexte {

namespace fs = std::filesystem;
namespace io = rt::io;

namespace {

const char *const kVorlagen[3] = {"Vorlage1.htm", "Vorlage2.htm", "Vorlage3.htm"};
const char *const kGesamt = "Vorlage.htm";

// One file of the save: its new contents written beside it, and its old ones for the way back.
struct Datei {
    fs::path ziel;
    std::optional<std::string> alt; // nullopt: there was no file
    std::unique_ptr<io::WorkFile> arbeit;
};

// A text as stored; nullopt when there is no such file. One that is there but cannot be read
// stops the save: the disk is failing, and what is built from it would lack the text.
std::optional<std::string> lesen(const char *name) {
    if (std::optional<std::string> text = rt::file::memoRead(name))
        return text;
    if (rt::file::lastError() != ENOENT)
        throw rt::RuntimeError(rt::ErrorKind::Read, "cannot read the text", rt::file::resolve(name).string(),
                               rt::file::lastError());
    return std::nullopt;
}

// The user's text for a failure: the file he knows (not its work file), and what is true now.
Gespeichert fehlschlag(const rt::RuntimeError &f, const std::string &folge) {
    rt::RuntimeError fuerMeldung = f;
    fs::path datei(f.file);
    if (datei.extension() == ".tmp")
        datei.replace_extension();
    fuerMeldung.file = datei.string();
    if (fuerMeldung.kind == rt::ErrorKind::Create)
        fuerMeldung.kind = rt::ErrorKind::Write;
    return {false, rt::file::errorMessage(fuerMeldung) + "\n" + folge, f};
}

} // namespace

std::string gesamt(const std::array<std::string, 3> &teile) {
    std::string oem = convert(teile[0]);
    oem += "\xB4" "Auflistung der bestellten  Artikel" "\xB4";
    oem += convert(teile[1]);
    oem += convert(teile[2]);
    return "Hallo \xB4" "Kundenname" "\xB4," + rt::text::oemToAnsi(oem);
}

Gespeichert speichern(const std::array<std::optional<std::string>, 3> &neu) {
    std::vector<Datei> dateien;
    try {
        std::array<std::string, 3> teile;
        for (int i = 0; i < 3; ++i) {
            if (!neu[i]) {
                teile[i] = lesen(kVorlagen[i]).value_or(std::string{});
                continue;
            }
            teile[i] = *neu[i];
            dateien.push_back({rt::file::resolve(kVorlagen[i]), lesen(kVorlagen[i]), nullptr});
        }
        dateien.push_back({rt::file::resolve(kGesamt), lesen(kGesamt), nullptr});
        const std::string text = gesamt(teile);
        std::size_t n = 0;
        for (int i = 0; i < 3; ++i)
            if (neu[i]) {
                Datei &d = dateien[n++];
                d.arbeit = std::make_unique<io::WorkFile>(d.ziel);
                d.arbeit->write(neu[i]->data(), neu[i]->size(), 0);
                io::syncData(d.arbeit->fd(), d.ziel);
            }
        Datei &g = dateien.back();
        g.arbeit = std::make_unique<io::WorkFile>(g.ziel);
        g.arbeit->write(text.data(), text.size(), 0);
        io::syncData(g.arbeit->fd(), g.ziel);
    } catch (const rt::RuntimeError &f) {
        return fehlschlag(f, "Die Email-Texte wurden nicht gespeichert; die bisherigen Dateien sind unver\x84ndert.");
    }

    // Every new text is on the disk: the renames need no room.
    std::size_t fertig = 0;
    try {
        for (; fertig < dateien.size(); ++fertig)
            io::close(dateien[fertig].arbeit->replace());
    } catch (const rt::RuntimeError &f) {
        std::string neueTexte;
        for (std::size_t j = fertig; j-- > 0;) {
            const Datei &d = dateien[j];
            try {
                if (d.alt)
                    io::replaceFile(d.ziel, *d.alt);
                else if (io::unlink(d.ziel.c_str()) != 0 && errno != ENOENT)
                    throw rt::RuntimeError(rt::ErrorKind::Write, "cannot remove", d.ziel.string(), errno);
            } catch (const rt::RuntimeError &) {
                neueTexte = d.ziel.filename().string() + (neueTexte.empty() ? "" : ", ") + neueTexte;
            }
        }
        if (neueTexte.empty())
            return fehlschlag(f, "Die Email-Texte wurden nicht gespeichert; die bisherigen Dateien sind unver\x84ndert.");
        return fehlschlag(f, "Nur ein Teil der Email-Texte wurde gespeichert: in " + neueTexte +
                                 " steht schon der neue Text, in den anderen Dateien der bisherige.");
    }
    return {};
}

} // namespace kw::mailtexte
