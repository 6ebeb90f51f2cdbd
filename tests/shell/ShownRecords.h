// What the Files page's tree shows, as the tests compare it.
#pragma once

#include <set>
#include <string>

#include "shell/model/FilesTreeModel.h"

namespace shelltest {

// The names of the records below record that have an item, folders joined with '/'
// ("site/css/main.css").
inline std::set<std::string> Shown(const FileTreeItem& record, const std::string& above = "") {
    std::set<std::string> shown;
    for (const auto& child : record.children) {
        if (!child->treeItem)
            continue;
        const std::string name = above.empty() ? child->name : above + "/" + child->name;
        shown.insert(name);
        shown.merge(Shown(*child, name));
    }
    return shown;
}

}  // namespace shelltest
