#pragma once
// What other DBF tools see in an NTX file, read through Perl's XBase::Index.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace dbtest {

// One "recno<TAB>key" line per entry in the file's order (character keys in hex, numeric keys
// as numbers); the script's errors and a failed exit as further lines.
inline std::vector<std::string> perlListing(const std::filesystem::path &f, char type) {
    std::filesystem::path script = f.parent_path() / "list.pl";
    std::ofstream(script) << R"(use strict; use XBase::Index;
my ($file, $type) = @ARGV;
my $ix = XBase::Index->new($file, 'type' => $type) or die XBase::Index->errstr;
$ix->prepare_select or die $ix->errstr;
while (my ($key, $recno) = $ix->fetch) {
    print $recno, "\t", ($type eq 'C' ? unpack('H*', $key) : $key), "\n";
}
die $ix->errstr if $ix->errstr;
)";
    std::string cmd = "perl '" + script.string() + "' '" + f.string() + "' " + type + " 2>&1";
    FILE *p = ::popen(cmd.c_str(), "r");
    if (!p)
        return {"popen failed"};
    std::vector<std::string> lines;
    std::string all;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        all.append(buf, n);
    int rc = ::pclose(p);
    std::istringstream in(all);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    if (rc != 0)
        lines.push_back("perl exit " + std::to_string(rc));
    return lines;
}

// Bytes as lower-case hex digits, as the listing gives character keys.
inline std::string hex(const std::string &s) {
    static const char *d = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out += d[c >> 4];
        out += d[c & 15];
    }
    return out;
}

} // namespace dbtest
