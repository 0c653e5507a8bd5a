// An AVL tree of opaque data pointers ordered by a compare callback, with a
// free-data callback and an explicit-stack in-order iterator.
//
// Plain records with free functions. Nodes are malloc'ed zeroed and released
// with free; the data they point to is released through the owner's
// free-data callback. The tree owns its nodes; the data belongs to the tree
// once inserted in the sense that AvlClearFree, an insertion of an equal key
// and the freeing removals release it, while AvlClear and the plain removals
// drop data pointers without releasing them.
//
// Limit: the iterator's stack and the clear operations' stack have 32
// entries, one per level; an AVL tree is at most 32 levels high while it has
// fewer than 9,227,464 elements. AvlInsert refuses (kAvlFull) an element
// that would take the count to that size, so no stack can overflow.
//
// One thread at a time per tree and per iterator.
#pragma once

#include <cstdint>

namespace apkscan {

// Order of a key (or new data) against stored data: negative when the key
// sorts before it, 0 when equal, positive when after.
typedef int32_t (*AvlCompareFn)(const void* key, const void* data);
// Releases one data pointer.
typedef void (*AvlFreeFn)(void* data);

struct AvlNode {
  void* data;
  AvlNode* left;
  AvlNode* right;
  int32_t balance;  // -1 left subtree taller, 0 equal heights, +1 right taller
};

struct AvlTree {
  AvlNode* root;  // NULL when empty
  int32_t count;
  AvlCompareFn compare;
  AvlFreeFn freeData;
};

// Entries of every stack of the module, one per tree level.
constexpr int32_t kAvlStackDepth = 32;
// The smallest AVL tree of 33 levels has this many elements; AvlInsert keeps
// the count below it.
constexpr int32_t kAvlMaxElements = 9227464 - 1;

struct AvlIterator {
  AvlNode* stack[kAvlStackDepth];
  int32_t depth;  // entries in use; the top entry is the current node
};

// Status codes of AvlInsert.
constexpr int32_t kAvlOk = 0;
constexpr int32_t kAvlNoMemory = -4;  // node not allocated; data left with the caller
constexpr int32_t kAvlFull = -5;      // kAvlMaxElements reached; data left with the caller

// The name of one of the status codes above ("kAvlOk", ...), for messages;
// "unknown" for any other value.
const char* AvlStatusName(int32_t status);

// Root NULL, count 0, callbacks stored.
void AvlInit(AvlTree* tree, AvlCompareFn compare, AvlFreeFn freeData);

// Inserts `data`. kAvlOk, also when an equal element was already present (the
// new data is then released through the free-data callback and nothing is
// inserted); kAvlNoMemory or kAvlFull with the tree unchanged and the data
// left with the caller.
int32_t AvlInsert(AvlTree* tree, void* data);

// The stored data equal to `key`, or NULL.
void* AvlFind(const AvlTree* tree, const void* key);
// AvlFind with `compare` instead of the tree's callback.
void* AvlFindWith(const AvlTree* tree, const void* key, AvlCompareFn compare);

// The element count.
int32_t AvlCount(const AvlTree* tree);

// Releases every element's data through the free-data callback and frees
// every node, in ascending order; root NULL and count 0 afterwards.
void AvlClearFree(AvlTree* tree);
// Frees every node without touching the data; root NULL and count 0.
void AvlClear(AvlTree* tree);

// Removes the element equal to `key`, if any; its data pointer is dropped
// without release. Returns the removed data pointer, or NULL when absent.
void* AvlRemove(AvlTree* tree, const void* key);
// AvlRemove with `compare` instead of the tree's callback.
void* AvlRemoveWith(AvlTree* tree, const void* key, AvlCompareFn compare);
// AvlRemove, then the removed data pointer, when not NULL, goes to the
// free-data callback. Returns true when an element was removed.
bool AvlRemoveFree(AvlTree* tree, const void* key);
// AvlRemoveFree with `compare` instead of the tree's callback.
bool AvlRemoveFreeWith(AvlTree* tree, const void* key, AvlCompareFn compare);

// Depth 0, then the root and its chain of left children: the top is the
// smallest element.
void AvlIterBegin(const AvlTree* tree, AvlIterator* it);
// true when the depth is 0.
bool AvlIterAtEnd(const AvlIterator* it);
// The data pointer of the top node; only valid when not at the end.
void* AvlIterGet(const AvlIterator* it);
// Pops the top node; when it has a right child, pushes that child and its
// chain of left children. Nothing at the end.
void AvlIterNext(AvlIterator* it);

// ---- Inner steps, offered for tests ----

// Repairs node `n` whose left side is two levels taller (its mirror
// AvlRotateLeft repairs a right side); returns the node that takes n's place
// in its parent's link, with the balances of the single or double rotation.
AvlNode* AvlRotateRight(AvlNode* n);
AvlNode* AvlRotateLeft(AvlNode* n);

}  // namespace apkscan
