#include "shell/publics.h"

namespace kw {

std::string E_ABSENDER;
std::string amazon;

} // namespace kw
