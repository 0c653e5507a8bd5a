#include "primitives/avl_tree.h"

#include <cstdlib>

namespace apkscan {
namespace {

// Pushes `node` and its chain of left children. The insertion limit keeps
// every tree at most kAvlStackDepth levels high, so the bound never cuts a
// chain short; it is there so that no stack can be written past its end.
void PushLeftChain(AvlNode** stack, int32_t* depth, AvlNode* node) {
  while (node != nullptr && *depth < kAvlStackDepth) {
    stack[(*depth)++] = node;
    node = node->left;
  }
}

// Attaches `node` below `*link`. Returns true when the subtree grew;
// *duplicate is set, and nothing changes, when an equal element is present;
// *full is set, and nothing changes, when a new element would take the count
// past kAvlMaxElements.
bool AvlInsertNode(AvlTree* tree, AvlNode** link, AvlNode* node, bool* duplicate, bool* full) {
  AvlNode* n = *link;
  if (n == nullptr) {
    if (tree->count >= kAvlMaxElements) {
      *full = true;
      return false;
    }
    *link = node;
    ++tree->count;
    return true;
  }
  const int32_t order = tree->compare(node->data, n->data);
  if (order == 0) {
    *duplicate = true;
    return false;
  }
  if (order < 0) {
    if (!AvlInsertNode(tree, &n->left, node, duplicate, full)) return false;
    switch (n->balance) {
      case 0:
        n->balance = -1;
        return true;
      case 1:
        n->balance = 0;
        return false;
      default:
        *link = AvlRotateRight(n);
        return false;
    }
  }
  if (!AvlInsertNode(tree, &n->right, node, duplicate, full)) return false;
  switch (n->balance) {
    case 0:
      n->balance = 1;
      return true;
    case -1:
      n->balance = 0;
      return false;
    default:
      *link = AvlRotateLeft(n);
      return false;
  }
}

// Removes, below `*link`, the element equal to `key` or, with a null
// `compare`, the rightmost element (the in-order predecessor of a removed
// node with two children, taken without comparing again). The removed data
// goes to *removed. Returns true when the subtree shrank.
bool AvlRemoveNode(AvlTree* tree, AvlNode** link, const void* key, AvlCompareFn compare,
                   void** removed) {
  AvlNode* n = *link;
  if (n == nullptr) return false;
  int32_t order = compare != nullptr ? compare(key, n->data) : (n->right != nullptr ? 1 : 0);
  bool shrank;
  if (order == 0 && n->left != nullptr && n->right != nullptr) {
    // The predecessor's data moves up here; the matching data goes down to
    // the predecessor's node, which has no right child and is removed.
    AvlNode* pred = n->left;
    while (pred->right != nullptr) pred = pred->right;
    void* data = n->data;
    n->data = pred->data;
    pred->data = data;
    order = -1;
    shrank = AvlRemoveNode(tree, &n->left, nullptr, nullptr, removed);
  } else if (order == 0) {
    *removed = n->data;
    *link = n->left != nullptr ? n->left : n->right;
    --tree->count;
    std::free(n);
    return true;
  } else if (order < 0) {
    shrank = AvlRemoveNode(tree, &n->left, key, compare, removed);
  } else {
    shrank = AvlRemoveNode(tree, &n->right, key, compare, removed);
  }
  if (!shrank) return false;
  if (order < 0) {
    switch (n->balance) {
      case -1:
        n->balance = 0;
        return true;
      case 0:
        n->balance = 1;
        return false;
      default: {
        const bool siblingBalanced = n->right->balance == 0;
        *link = AvlRotateLeft(n);
        return !siblingBalanced;
      }
    }
  }
  switch (n->balance) {
    case 1:
      n->balance = 0;
      return true;
    case 0:
      n->balance = -1;
      return false;
    default: {
      const bool siblingBalanced = n->left->balance == 0;
      *link = AvlRotateRight(n);
      return !siblingBalanced;
    }
  }
}

void* RemoveWith(AvlTree* tree, const void* key, AvlCompareFn compare) {
  void* removed = nullptr;
  AvlRemoveNode(tree, &tree->root, key, compare, &removed);
  return removed;
}

void* FindWith(const AvlTree* tree, const void* key, AvlCompareFn compare) {
  const AvlNode* n = tree->root;
  while (n != nullptr) {
    const int32_t order = compare(key, n->data);
    if (order == 0) return n->data;
    n = order < 0 ? n->left : n->right;
  }
  return nullptr;
}

// Frees every node in ascending order, releasing its data first when
// `freeData` is set; the nodes are freed while walking, so each right child
// takes its parent's stack entry before the parent goes.
void ClearNodes(AvlTree* tree, AvlFreeFn freeData) {
  AvlNode* stack[kAvlStackDepth];
  int32_t depth = 0;
  PushLeftChain(stack, &depth, tree->root);
  while (depth > 0) {
    AvlNode* top = stack[depth - 1];
    if (top->right != nullptr) {
      stack[depth - 1] = top->right;
      PushLeftChain(stack, &depth, top->right->left);
    } else {
      --depth;
    }
    if (freeData != nullptr) freeData(top->data);
    std::free(top);
  }
  tree->root = nullptr;
  tree->count = 0;
}

}  // namespace

AvlNode* AvlRotateRight(AvlNode* n) {
  AvlNode* l = n->left;
  if (l->balance <= 0) {
    n->left = l->right;
    l->right = n;
    if (l->balance == -1) {
      n->balance = 0;
      l->balance = 0;
    } else {  // only during removal
      n->balance = -1;
      l->balance = 1;
    }
    return l;
  }
  AvlNode* g = l->right;
  l->right = g->left;
  g->left = l;
  n->left = g->right;
  g->right = n;
  n->balance = g->balance == -1 ? 1 : 0;
  l->balance = g->balance == 1 ? -1 : 0;
  g->balance = 0;
  return g;
}

AvlNode* AvlRotateLeft(AvlNode* n) {
  AvlNode* r = n->right;
  if (r->balance >= 0) {
    n->right = r->left;
    r->left = n;
    if (r->balance == 1) {
      n->balance = 0;
      r->balance = 0;
    } else {  // only during removal
      n->balance = 1;
      r->balance = -1;
    }
    return r;
  }
  AvlNode* g = r->left;
  r->left = g->right;
  g->right = r;
  n->right = g->left;
  g->left = n;
  n->balance = g->balance == 1 ? -1 : 0;
  r->balance = g->balance == -1 ? 1 : 0;
  g->balance = 0;
  return g;
}

void AvlInit(AvlTree* tree, AvlCompareFn compare, AvlFreeFn freeData) {
  tree->root = nullptr;
  tree->count = 0;
  tree->compare = compare;
  tree->freeData = freeData;
}

int32_t AvlInsert(AvlTree* tree, void* data) {
  AvlNode* node = static_cast<AvlNode*>(std::calloc(1, sizeof(AvlNode)));
  if (node == nullptr) return kAvlNoMemory;
  node->data = data;
  bool duplicate = false;
  bool full = false;
  AvlInsertNode(tree, &tree->root, node, &duplicate, &full);
  if (full) {
    std::free(node);
    return kAvlFull;
  }
  if (duplicate) {
    std::free(node);
    if (tree->freeData != nullptr) tree->freeData(data);
  }
  return kAvlOk;
}

void* AvlFind(const AvlTree* tree, const void* key) { return FindWith(tree, key, tree->compare); }

void* AvlFindWith(const AvlTree* tree, const void* key, AvlCompareFn compare) {
  return FindWith(tree, key, compare);
}

int32_t AvlCount(const AvlTree* tree) { return tree->count; }

void AvlClearFree(AvlTree* tree) { ClearNodes(tree, tree->freeData); }

void AvlClear(AvlTree* tree) { ClearNodes(tree, nullptr); }

void* AvlRemove(AvlTree* tree, const void* key) { return RemoveWith(tree, key, tree->compare); }

void* AvlRemoveWith(AvlTree* tree, const void* key, AvlCompareFn compare) {
  return RemoveWith(tree, key, compare);
}

bool AvlRemoveFree(AvlTree* tree, const void* key) {
  return AvlRemoveFreeWith(tree, key, tree->compare);
}

bool AvlRemoveFreeWith(AvlTree* tree, const void* key, AvlCompareFn compare) {
  const int32_t before = tree->count;
  void* removed = RemoveWith(tree, key, compare);
  if (removed != nullptr && tree->freeData != nullptr) tree->freeData(removed);
  return tree->count != before;
}

void AvlIterBegin(const AvlTree* tree, AvlIterator* it) {
  it->depth = 0;
  PushLeftChain(it->stack, &it->depth, tree->root);
}

bool AvlIterAtEnd(const AvlIterator* it) { return it->depth == 0; }

void* AvlIterGet(const AvlIterator* it) { return it->stack[it->depth - 1]->data; }

void AvlIterNext(AvlIterator* it) {
  if (it->depth == 0) return;
  AvlNode* top = it->stack[--it->depth];
  PushLeftChain(it->stack, &it->depth, top->right);
}

const char* AvlStatusName(int32_t status) {
  switch (status) {
    case kAvlOk:
      return "kAvlOk";
    case kAvlNoMemory:
      return "kAvlNoMemory";
    case kAvlFull:
      return "kAvlFull";
    default:
      return "unknown";
  }
}

}  // namespace apkscan
