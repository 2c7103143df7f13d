#pragma once
// A small order report in the seller's format: Windows-1252 text, TAB between the 26 columns,
// CR LF line ends, a header line first.
#include <array>
#include <string>
#include <vector>

namespace kwtest {

struct Bestellung {
    std::string order, listing, email;
    int menge = 1;
    std::string titel = "Audio CD", name = "MAX MUSTER", sku = "CD-1", preis = "9,99", versand = "3,00";
    std::string total = "12,99";
};

inline std::string berichtKopf() {
    std::string s = "order-id";
    for (int i = 2; i <= 26; ++i)
        s += "\tcol" + std::to_string(i);
    return s + "\r\n";
}

inline std::string berichtZeile(const Bestellung &b) {
    std::array<std::string, 26> f;
    // The first column is "111" plus the order's last three characters, e.g. "302-1" gives
    // "1112-1". An order shorter than three characters makes substr throw std::out_of_range.
    f[0] = "111" + b.order.substr(b.order.size() - 3);
    f[1] = b.order;
    f[2] = "222";
    f[3] = "05.03.2008 09:41:22";
    f[4] = "05.03.2008 10:00:00";
    f[5] = b.titel;
    f[6] = b.listing;
    f[7] = b.sku;
    f[8] = b.preis;
    f[9] = b.versand;
    f[10] = std::to_string(b.menge);
    f[11] = b.total;
    f[12] = "Standard";
    f[13] = "0221 12345";
    f[14] = b.email;
    f[15] = b.name;
    f[16] = b.name;
    f[17] = "hauptstra\xDF" "e 5";
    f[18] = "";
    f[19] = "K\xD6LN";
    f[20] = "NRW";
    f[21] = "50667";
    f[22] = "Deutschland";
    f[23] = "";
    f[24] = "DE";
    f[25] = "";
    std::string s;
    for (int i = 0; i < 26; ++i)
        s += (i ? "\t" : "") + f[i];
    return s + "\r\n";
}

inline std::string bericht(const std::vector<Bestellung> &zeilen) {
    std::string s = berichtKopf();
    for (const Bestellung &b : zeilen)
        s += berichtZeile(b);
    return s;
}

} // namespace kwtest
