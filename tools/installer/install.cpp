/*
 * Builds the data folder's contents from fixed layouts. makeTables turns the shared definitions of
 * sales() into each table's field list, and installDataFolder walks that list once, creating only
 * the table files that are absent. After the tables it builds the two sales index files, but only
 * when this run made verkauf.dbf, then writes the mail templates and the settings file, each only
 * when no file of that name exists. Each item made is added to Result::created in the order made,
 * so a run on a complete folder returns an empty list. The folder and OPTIONS.DBF get their narrow
 * permissions on every run, not only when created.
 */
#include "installer/install.h"

#include "platform/core/error.h"
#include "platform/db/db.h"
#include "platform/file/file.h"
#include "platform/text/text.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <map>

namespace kw::install {

namespace {

using rt::db::FieldDef;

// Fields that several tables share: one definition, so type, width and decimals agree
// (lines are copied between the tables field by field).
const std::map<std::string, FieldDef> &sales() {
    // A function-local static, built on the first call and shared by every later one; keys are the
    // lowercase field names that pick and renamed look up.
    static const std::map<std::string, FieldDef> f{
        {"transaktnr", {"transaktnr", 'C', 19}}, // Amazon order numbers: 123-1234567-1234567
        {"datum", {"datum", 'C', 8}},
        {"zeit", {"zeit", 'C', 5}},
        {"artikel", {"artikel", 'C', 200}},
        {"sku", {"sku", 'C', 10}}, // the seller's numeric article numbers; the pick list's columns assume 10
        {"preis", {"preis", 'N', 10, 2}},
        {"versand", {"versand", 'N', 8, 2}},
        {"menge", {"menge", 'N', 5, 0}},
        {"total", {"total", 'N', 10, 2}},
        {"email", {"email", 'C', 60}},
        {"name", {"name", 'C', 60}},
        {"empfaenger", {"empfaenger", 'C', 60}},
        {"adresse1", {"adresse1", 'C', 60}},
        {"adresse2", {"adresse2", 'C', 60}},
        {"stadt", {"stadt", 'C', 50}},
        {"plz", {"plz", 'C', 15}},
        {"land", {"land", 'C', 30}},
        {"kommentar", {"kommentar", 'C', 200}},
        {"steuer", {"steuer", 'L', 1}},
        {"angebotsnr", {"angebotsnr", 'C', 20}},
        {"anzahl", {"anzahl", 'N', 5, 0}},
        {"sendung", {"sendung", 'C', 4}},
        {"verschickt", {"verschickt", 'L', 1}},
    };
    return f;
}

// Copies the shared definitions in the order given; at() throws std::out_of_range for a name
// missing from sales(), so a misspelt name fails when makeTables first runs instead of making a
// wrong table.
std::vector<FieldDef> pick(std::initializer_list<const char *> names) {
    std::vector<FieldDef> out;
    for (const char *n : names)
        out.push_back(sales().at(n));
    return out;
}

// Keeps type, width and decimals of a shared field under another name; for example, email.dbf's
// "an" gets the 60-character width of "email", which the test compares.
FieldDef renamed(const char *shared, const char *name) {
    FieldDef f = sales().at(shared);
    f.name = name;
    return f;
}

std::vector<FieldDef> stagingFields() {
    // Report columns 1..26; the widths hold the longest report values seen (titles and
    // comments up to the DBF limit of 254).
    const int widths[26] = {40, 40, 40, 40, 40, 254, 40, 60, 20, 20, 20, 20, 60,
                            60, 100, 100, 100, 100, 100, 100, 60, 40, 60, 254, 60, 40};
    std::vector<FieldDef> out;
    for (int i = 0; i < 26; ++i)
        out.push_back({std::string(1, static_cast<char>('a' + i)), 'C', widths[i]});
    return out;
}

// The order here is the order installDataFolder creates files in. storno.dbf takes the first 21
// fields of verkauf.dbf in the same order, dropping only sendung. umsatz.dbf puts verschickt at
// position 20 in place of angebotsnr, which moves to 21.
std::vector<TableLayout> makeTables() {
    std::vector<TableLayout> t;
    t.push_back({"verkauf.dbf", pick({"transaktnr", "datum", "zeit", "artikel", "sku", "preis", "versand", "menge",
                                      "total", "email", "name", "empfaenger", "adresse1", "adresse2", "stadt", "plz",
                                      "land", "kommentar", "steuer", "angebotsnr", "anzahl", "sendung"})});
    t.push_back({"umsatz.dbf", pick({"transaktnr", "datum", "zeit", "artikel", "sku", "preis", "versand", "menge",
                                     "total", "email", "name", "empfaenger", "adresse1", "adresse2", "stadt", "plz",
                                     "land", "kommentar", "steuer", "verschickt", "angebotsnr"})});
    t.push_back({"storno.dbf", pick({"transaktnr", "datum", "zeit", "artikel", "sku", "preis", "versand", "menge",
                                     "total", "email", "name", "empfaenger", "adresse1", "adresse2", "stadt", "plz",
                                     "land", "kommentar", "steuer", "angebotsnr", "anzahl"})});
    t.push_back({"import.dbf", stagingFields()});
    // fillOptions writes these fields by name, so a rename here must be made there too; SMTP,
    // EMAIL, PASSWORT and laufdruck get no default.
    t.push_back({"OPTIONS.DBF",
                 {{"etidruck", 'C', 100},
                  {"etiart", 'C', 30},
                  {"hochformat", 'L', 1},
                  {"querformat", 'L', 1},
                  {"abschrift", 'C', 60},
                  {"abgro", 'N', 2, 0},
                  {"emschrift", 'C', 60},
                  {"emgro", 'N', 2, 0},
                  {"ABSTANDL", 'N', 3, 0},
                  {"ABSTANDO", 'N', 3, 0},
                  {"laufdruck", 'C', 100},
                  {"SMTP", 'C', 50},
                  {"EMAIL", 'C', 50},
                  {"PASSWORT", 'C', 50}}});
    t.push_back({"email.dbf", {renamed("email", "an"), {"betreff", 'C', 230}, {"htm", 'C', 12}, {"txt", 'C', 12}}});
    t.push_back({"adress.dbf", {renamed("sku", "SKU"), sales().at("email"), sales().at("empfaenger"),
                                sales().at("adresse1"), sales().at("adresse2"), sales().at("stadt"), sales().at("plz"),
                                sales().at("land"), {"fett", 'L', 1}}});
    t.push_back({"jahresst.dbf",
                 {{"mon", 'C', 5},        {"umsatz", 'N', 12, 2},   {"anzahl", 'N', 8, 0},    {"schnittvk", 'N', 10, 2},
                  {"proz", 'C', 7},       {"gesertrag", 'N', 12, 2}, {"umsatzcd", 'N', 12, 2}, {"anzahlcd", 'N', 8, 0},
                  {"schnittcd", 'N', 10, 2}, {"cdertrag", 'N', 12, 2}, {"umsatzsp", 'N', 12, 2}, {"anzahlsp", 'N', 8, 0},
                  {"schnittsp", 'N', 10, 2}, {"spertrag", 'N', 12, 2}, {"umsatzko", 'N', 12, 2}, {"anzahlko", 'N', 8, 0},
                  {"schnittko", 'N', 10, 2}}});
    // Four fields, then preis1 to preis10, make 14, with preis1 at index 4.
    std::vector<FieldDef> analyse{sales().at("artikel"), {"schnitt", 'N', 10, 2}, sales().at("menge"), sales().at("datum")};
    for (int i = 1; i <= 10; ++i)
        analyse.push_back({"preis" + std::to_string(i), 'N', 10, 2});
    t.push_back({"analyse.dbf", analyse});
    return t;
}

// The three parts of the shipping mail, short sample texts in Windows-1252.
const char *const kTemplates[3][2] = {
    {"Vorlage1.htm", "<P>vielen Dank f\xfcr Ihre Bestellung. Ihre Sendung ist heute an Sie unterwegs:</P>"},
    {"Vorlage2.htm", "<P>Wir w\xfcrden uns \xfc" "ber eine Bewertung freuen.</P><P>Mit freundlichen Gr\xfc\xdf" "en</P>"},
    {"Vorlage3.htm", "<P><SMALL>Widerrufsbelehrung: Sie k\xf6nnen Ihre Vertragserkl\xe4rung innerhalb von zwei Wochen "
                     "ohne Angabe von Gr\xfcnden in Textform widerrufen.</SMALL></P>"},
};

// Writes a new file; false when it exists already (never overwritten).
bool writeNew(const std::filesystem::path &file, const std::string &data) {
    // O_EXCL makes the existence check and the creation one step, so a file that appears meanwhile
    // is never overwritten; the 0644 mode is narrowed further by the umask.
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        // Only an existing file counts as "already there"; every other failure throws with its
        // errno.
        if (errno == EEXIST)
            return false;
        throw rt::RuntimeError(rt::ErrorKind::Create, "cannot create file", file.string(), errno);
    }
    // A short write counts as failure. Because fsync is called before ok is tested, it runs even
    // after a failed write.
    bool ok = ::write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size());
    ok = ::fsync(fd) == 0 && ok;
    ::close(fd);
    if (!ok) {
        ::unlink(file.c_str());
        throw rt::RuntimeError(rt::ErrorKind::Write, "cannot write file", file.string());
    }
    return true;
}

// The one record of the settings table, with defaults a first start can print with.
void fillOptions(const std::filesystem::path &file) {
    if (!rt::db::useArea(file.string(), "OPTIONS", rt::db::inNewArea(rt::db::Share::Exclusive)))
        throw rt::RuntimeError(rt::ErrorKind::Open, "cannot open settings table", file.string());
    // Only an empty table gets the record, so a rerun keeps the user's settings and the record
    // count stays 1.
    if (rt::db::lastRec() == 0) {
        rt::db::appendBlank();
        rt::db::fieldPut("etidruck", "");
        // The field is 30 wide; the test reads this 15-character text back padded with spaces to
        // that width.
        rt::db::fieldPut("etiart", "Endlosetiketten");
        rt::db::fieldPut("hochformat", true);
        rt::db::fieldPut("querformat", false);
        rt::db::fieldPut("abschrift", "Arial");
        rt::db::fieldPut("abgro", 8);
        rt::db::fieldPut("emschrift", "Arial");
        rt::db::fieldPut("emgro", 11);
        rt::db::fieldPut("ABSTANDL", 0);
        rt::db::fieldPut("ABSTANDO", 0);
        // Commits the new record before the area is closed.
        rt::db::commit();
    }
    rt::db::closeArea();
}

} // namespace

const std::vector<TableLayout> &tables() {
    static const std::vector<TableLayout> t = makeTables();
    return t;
}

std::string defaultSender() {
    std::string s = "Kolliwerk Versand - Musterweg 1 - 12345 Musterstadt";
    // Pads a shorter text with spaces to 53 characters and cuts a longer one to 53.
    s.resize(53, ' ');
    return s;
}

Result installDataFolder() {
    // With no default table engine, the standard ones are loaded so that the createTableFile and
    // useArea calls below have one.
    if (rt::db::dbeSetDefault().empty())
        rt::db::dbeStandardSetup();
    Result r;
    r.folder = rt::file::resolve("c:\\kolliwerk\\");
    // True only when the folder was made now; it is then listed as "kolliwerk/".
    if (std::filesystem::create_directories(r.folder))
        r.created.push_back(r.folder.filename().string() + "/");
    // The folder holds the customers' names, addresses and mails: for its owner only, also
    // when an earlier installation left it open (a folder of another owner stays as it is).
    std::error_code ec;
    // replace sets exactly 0700, whatever the umask. The error code swallows a failure, so a
    // folder that cannot be changed stays as it is.
    std::filesystem::permissions(r.folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace,
                                 ec);
    std::filesystem::path mail = rt::file::resolve("c:\\kolliwerk\\email\\");
    if (std::filesystem::create_directories(mail))
        r.created.push_back("email/");

    bool salesTableMade = false;
    for (const TableLayout &t : tables()) {
        std::filesystem::path file = rt::file::resolve("c:\\kolliwerk\\" + t.file);
        // True when a new file was made; an existing table, as in the test with VERKAUF.DBF in
        // other letter case, is left and not listed.
        if (rt::db::createTableFile(file, t.fields)) {
            r.created.push_back(file.filename().string());
            salesTableMade = salesTableMade || t.file == "verkauf.dbf";
        }
        if (t.file == "OPTIONS.DBF") {
            // It holds the mail password in clear for Postkurier: for its owner only, also
            // when an earlier installation left it readable (a file of another owner stays).
            std::error_code ec;
            // Runs before fillOptions and on every run, whether the file was made now or earlier.
            std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                         std::filesystem::perm_options::replace, ec);
            fillOptions(file);
        }
    }
    // The label run opens verkauf2.ntx as the last run left it, so a new sales table comes
    // with its index files.
    const std::pair<const char *, const char *> indexes[] = {{"verkauf.ntx", "email"}, {"verkauf2.ntx", "sku"}};
    for (const auto &[name, key] : indexes) {
        std::string file = std::string("c:\\kolliwerk\\") + name;
        // A sales table that already existed gets no index built, even when its index files are
        // missing.
        if (!salesTableMade || rt::file::exists(file))
            continue;
        if (!rt::db::useArea("c:\\kolliwerk\\verkauf.dbf", "VERKAUF", rt::db::inNewArea(rt::db::Share::Exclusive)))
            throw rt::RuntimeError(rt::ErrorKind::Open, "cannot open sales table", r.folder.string());
        // The key is a plain field name: email for verkauf.ntx, sku for verkauf2.ntx.
        rt::db::ordCreate(file, "", key);
        rt::db::closeArea();
        r.created.push_back(name);
    }
    for (const auto &[name, text] : kTemplates) {
        std::filesystem::path file = rt::file::resolve(std::string("c:\\kolliwerk\\") + name);
        // The template texts are written byte for byte, so they stay single-byte Windows-1252.
        if (writeNew(file, text))
            r.created.push_back(file.filename().string());
    }
    std::filesystem::path ini = rt::file::resolve(std::string("c:\\kolliwerk\\") + kSettingsFile);
    // In UTF-8, as the editors the user changes it with write it (the sender is OEM text).
    if (writeNew(ini, "absender=" + rt::text::oemToUtf8(defaultSender()) + "\norderhost=" + kDefaultOrderHost + "\n"))
        r.created.push_back(ini.filename().string());
    return r;
}

} // namespace kw::install
