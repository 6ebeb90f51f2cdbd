// A detached CSS node with its sub-tree, owned: the copy a grid command keeps to put back, or
// nodes parsed for an insert that are not in the document yet.
#pragma once

#include <memory>

#include "css/CssNodes.h"

using GridNodeSnapshot = std::unique_ptr<css_node_tag, CssNodeFree>;
// A deep copy of node (its children with it), detached from any parent.
GridNodeSnapshot SnapshotGridNode(const css_node_tag* node);
