// The application's two asset tables, each reloaded by building a fresh table and swapping
// it in (readers keep the snapshot they hold).
#pragma once

#include "css/CssAssetTable.h"
#include "css/CssColors.h"
#include "css/CssPropertyCatalog.h"

using CssCatalogTable = CssAssetTable<CssPropertyCatalog>;
using CssColorTable = CssAssetTable<CssColorList>;

inline CssCatalogTable MakeCssCatalogTable() {
    return CssCatalogTable([](CssPropertyCatalog& catalog, const std::string& path, std::string& error) {
        const bool loaded = catalog.LoadCssPropertyCatalog(path);
        error = catalog.ErrorText();
        return loaded;
    });
}

inline CssColorTable MakeCssColorTable() {
    return CssColorTable([](CssColorList& list, const std::string& path, std::string& error) {
        const bool loaded = LoadCssColorList(list, path);
        if (!loaded)
            error = "cannot open " + path;
        return loaded;
    });
}
