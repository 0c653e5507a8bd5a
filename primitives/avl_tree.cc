#include "primitives/avl_tree.h"

#include <cstdlib>

namespace apkscan {

void AvlInit(AvlTree* tree, AvlCompareFn compare, AvlFreeFn freeData) {
  tree->root = nullptr;
  tree->count = 0;
  tree->compare = compare;
  tree->freeData = freeData;
}
int32_t AvlInsert(AvlTree*, void*) { return kAvlNoMemory; }
void* AvlFind(const AvlTree*, const void*) { return nullptr; }
void* AvlFindWith(const AvlTree*, const void*, AvlCompareFn) { return nullptr; }
int32_t AvlCount(const AvlTree* tree) { return tree->count; }
void AvlClearFree(AvlTree*) {}
void AvlClear(AvlTree*) {}
void* AvlRemove(AvlTree*, const void*) { return nullptr; }
void* AvlRemoveWith(AvlTree*, const void*, AvlCompareFn) { return nullptr; }
bool AvlRemoveFree(AvlTree*, const void*) { return false; }
bool AvlRemoveFreeWith(AvlTree*, const void*, AvlCompareFn) { return false; }
void AvlIterBegin(const AvlTree*, AvlIterator* it) { it->depth = 0; }
bool AvlIterAtEnd(const AvlIterator* it) { return it->depth == 0; }
void* AvlIterGet(const AvlIterator* it) { return it->stack[it->depth - 1]->data; }
void AvlIterNext(AvlIterator*) {}
AvlNode* AvlRotateRight(AvlNode* n) { return n; }
AvlNode* AvlRotateLeft(AvlNode* n) { return n; }

}  // namespace apkscan
