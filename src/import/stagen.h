#pragma once
// The report checked and staged into `import` (istBericht and stagen in stapel.h). Internal to
// kw_import.
#include "import/stapel.h"

#include <cstddef>
#include <optional>
#include <string_view>

namespace kw::stapel::detail {

// Whether the file may be an order report (see istBericht), with the number of its lines (the
// line feeds in it, and one more); nullopt, said through the message, when it is none.
std::optional<std::size_t> berichtZeilen(std::string_view bericht, const Meldung &meldung);

} // namespace kw::stapel::detail
