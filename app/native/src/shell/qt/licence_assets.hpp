#pragma once
// The Licences dialog's texts, packed apart from the web UI's table: they name the libraries the
// program loads, which are known only once it is linked, and the UI's build does not wait for
// that. The page reads them from the program's origin like its other files.

#include "assets.hpp"

namespace velmar::shell {

// Defined by the generated table (target velmar_licence_assets), which only the program links.
AssetTable licence_assets();

}  // namespace velmar::shell
