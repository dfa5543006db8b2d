/* The dentry cache: 80 records, a hash table of 1024 buckets by (parent,
 * name), the list of unused entries (count 0, still cached) and the free
 * list. Semaphore 37 guards the table, the hash table, the lists and the
 * counters; it is given back before any call into a file system or the
 * inode layer. Pruning takes 38 before 37. Use counts change with
 * interrupts disabled. */
#include "FIL_dcache.h"

#include <string.h>

#include "CPU_int.h"
#include "FIL_inode.h"
#include "FIL_prv.h"
#include "HWM_buffers.h"
#include "MEM_list.h"
#include "SYS_err.h"
#include "TSK_api.h"
#include "UTL_assert.h"
#include "UTL_dbg.h"
#include "UTL_prefault.h"

/* Turns a directory and a name into a dentry, from memory when possible and otherwise through the
   lookup operation of the directory's inode. A lookup searches one hash bucket, and on a miss
   takes a record for the file system to fill in. Get and put count the users: at count 0 a hashed
   dentry moves to the unused list, where a later lookup can revive it, while an unhashed one goes
   back to the free list. A child holds a reference on its parent, so freeing one entry can release
   others further up. Pruning frees unused entries when records run short. */
#define FIL_DCACHE_BUCKETS 1024u
#define FIL_DCACHE_MIN_FREE 3u
#define FIL_DCACHE_PRUNE_PERIOD 60000u

static FIL_dentry_type fil_dentries[FIL_MAX_DENTRIES];
static MEM_list_type fil_dcache_hash[FIL_DCACHE_BUCKETS];
static MEM_list_type fil_dcache_unused; /* newest at the head */
static MEM_list_type fil_dcache_free;
/* Counts unused entries too, since they keep their records; together with fil_dcache_nfree it
   makes 80. */
static uint32_t fil_dcache_in_use;
static uint32_t fil_dcache_nfree;
static uint32_t fil_dcache_nunused;
static uint32_t fil_dcache_last_free;
static uint32_t fil_dcache_last_prune;

/* Has to follow a memset of the record: a zeroed link is not an empty list, and a walk over
   subdirs would run into a null pointer. */
static void fil_dcache_links_init(FIL_dentry_type *d)
{
    MEM_list_init(&d->hash);
    MEM_list_init(&d->lru);
    MEM_list_init(&d->child);
    MEM_list_init(&d->subdirs);
    MEM_list_init(&d->alias);
}

void FIL_dcache_setup(void)
{
    /* Every bucket and record is set up below. */
    UTL_prefault(fil_dcache_hash, sizeof fil_dcache_hash);
    UTL_prefault(fil_dentries, sizeof fil_dentries);
    for (uint32_t i = 0; i < FIL_DCACHE_BUCKETS; i++)
        MEM_list_init(&fil_dcache_hash[i]);
    MEM_list_init(&fil_dcache_unused);
    MEM_list_init(&fil_dcache_free);
    for (uint32_t i = 0; i < FIL_MAX_DENTRIES; i++) {
        memset(&fil_dentries[i], 0, sizeof fil_dentries[i]);
        fil_dcache_links_init(&fil_dentries[i]);
        /* The lru link serves two lists: the free list here and the unused list at count 0. While
           a dentry is in use it is in neither, which FIL_dcache_put checks. */
        MEM_list_add_tail(&fil_dentries[i].lru, &fil_dcache_free);
    }
    fil_dcache_in_use = 0;
    fil_dcache_nfree = FIL_MAX_DENTRIES;
    fil_dcache_nunused = 0;
    fil_dcache_last_free = 0;
    fil_dcache_last_prune = 0;
}

FIL_dcache_stats_type FIL_dcache_stats(void)
{
    /* The order follows the fields in_use, free and unused. Unused entries are part of in_use, so
       the three do not add up to 80 but the first two do. */
    FIL_dcache_stats_type st = {fil_dcache_in_use, fil_dcache_nfree, fil_dcache_nunused};
    return st;
}

/* Mixes in one byte per step, modulo 2^32. For "a" (97) the step gives (0 + 1552 + 6) * 11 =
   17138; a following "b" (98) gives (17138 + 1568 + 6) * 11 = 205832. An empty name hashes to 0. */
uint32_t FIL_dcache_name_hash(const char *name, uint32_t len)
{
    uint32_t hash = 0;
    for (uint32_t i = 0; i < len; i++) {
        /* The byte is sign-extended whatever the compiler's char is, so 0xE9 enters as 0xFFFFFFE9.
           Another conversion would put names with such bytes into other buckets. */
        uint32_t c = (uint32_t)(int32_t)(int8_t)name[i];
        hash = (hash + (c << 4) + (c >> 4)) * 11u;
    }
    return hash;
}

/* The record's host address stands for its identity. */
static MEM_list_type *fil_dcache_bucket(const FIL_dentry_type *parent, uint32_t hash)
{
    uint32_t identity = (uint32_t)(uintptr_t)parent;
    /* Dropping 14 bits lets parents that lie close together add the same value, so a bucket can
       mix directories and the search must compare the parent too. With a sum h of 17138, h >> 10
       is 16 and the low ten bits are 754, which gives bucket 754 ^ 16 = 738. */
    uint32_t h = hash + (identity >> 14);
    return &fil_dcache_hash[(h ^ (h >> 10)) & (FIL_DCACHE_BUCKETS - 1u)];
}

int FIL_dcache_hashed(const FIL_dentry_type *dentry)
{
    return MEM_list_linked(&dentry->hash);
}

static int fil_dcache_lock(void)
{
    return FIL_LOCK(FIL_DCACHE_SMPHR, FIL_DCACHE_MS);
}

static void fil_dcache_unlock(int taken)
{
    FIL_UNLOCK(FIL_DCACHE_SMPHR, taken);
}

/* With 37 held: a free record, pruning one unused entry while all 80 are
 * in use. 1 when a record was taken. */
static int fil_dcache_take_record(int *taken, MEM_list_type **e)
{
    /* Tested again after pruning, because 37 was given back meanwhile and another task may have
       taken the record just freed. */
    while (fil_dcache_in_use >= FIL_MAX_DENTRIES) {
        UTL_DBG(UTL_DBG_ERR, "out of unused dentrys\n\r");
        if (MEM_list_empty(&fil_dcache_unused)) {
            UTL_ASSERT_FALSE();
            return 0;
        }
        /* FIL_dcache_prune takes 38 and then 37 itself, so 37 cannot be kept here. The new result
           goes back through taken, which the caller needs for its own unlock. */
        fil_dcache_unlock(*taken);
        FIL_dcache_prune(1);
        *taken = fil_dcache_lock();
    }
    if (MEM_list_empty(&fil_dcache_free)) {
        UTL_ASSERT_FALSE();
        return 0;
    }
    *e = fil_dcache_free.next;
    MEM_list_del(*e);
    fil_dcache_nfree--;
    fil_dcache_in_use++;
    return 1;
}

/* Returns a dentry with count 1 for the caller, without an inode and not yet hashed, so lookups do
   not find it until FIL_dcache_rehash. The name's text is copied, but its hash is taken over as
   given and must already be computed. */
FIL_dentry_type *FIL_dcache_alloc(FIL_dentry_type *parent, const FIL_qstr_type *name)
{
    if (name->len > FIL_DNAME_INLINE) {
        UTL_ASSERT_FALSE();
        return (FIL_dentry_type *)SYS_ERR_PTR(ERR_INVAL);
    }
    MEM_list_type *e = NULL;
    int taken = fil_dcache_lock();
    int got = fil_dcache_take_record(&taken, &e);
    fil_dcache_unlock(taken);
    if (!got)
        return (FIL_dentry_type *)SYS_ERR_PTR(ERR_NOMEM);

    FIL_dentry_type *d = MEM_CONTAINER(e, FIL_dentry_type, lru);
    /* Filled in without 37: the record is off the free list and in no other list yet, so nobody
       else can reach it. */
    memset(d, 0, sizeof *d);
    fil_dcache_links_init(d);
    d->count = 1;
    memcpy(d->iname, name->name, name->len);
    d->iname[name->len] = '\0';
    d->name.name = d->iname;
    d->name.len = name->len;
    d->name.hash = name->hash;
    /* Being its own parent marks a dentry without one; the walks up the tree and the release loops
       stop on this. */
    d->parent = d;
    if (parent) {
        /* This reference keeps the parent in memory as long as the child's record lives.
           FIL_dcache_put or fil_dcache_prune_one gives it back when the child is freed. */
        d->parent = FIL_dcache_get(parent);
        d->sb = parent->sb;
        d->d_ops = parent->d_ops;
        taken = fil_dcache_lock();
        MEM_list_add_head(&d->child, &parent->subdirs);
        fil_dcache_unlock(taken);
    }
    return d;
}

FIL_dentry_type *FIL_dcache_alloc_root(FIL_inode_type *inode)
{
    if (!inode)
        return NULL;
    FIL_qstr_type name = {"/", 1, 0};
    /* The root is not hashed, so its last put frees it instead of moving it to the unused list. A
       missing inode and a failed allocation both give NULL here, not an error value. */
    FIL_dentry_type *root = FIL_dcache_alloc(NULL, &name);
    if (SYS_IS_ERR_PTR(root))
        return NULL;
    root->sb = inode->sb;
    FIL_dcache_instantiate(root, inode);
    return root;
}

/* For a dentry somebody already holds. One with count 0 sits in the unused list and has to come
   through fil_dcache_find, which also takes it off that list. */
FIL_dentry_type *FIL_dcache_get(FIL_dentry_type *dentry)
{
    uint32_t s = CPU_dsbl_int();
    if (dentry->count < 1)
        UTL_ASSERT_FALSE();
    dentry->count++;
    CPU_rstr_int(s);
    return dentry;
}

/* The dentry becomes negative and its inode is released; outside 37. */
static void fil_dcache_iput(FIL_dentry_type *dentry)
{
    FIL_inode_type *inode = dentry->inode;
    if (!inode)
        return;
    int taken = fil_dcache_lock();
    /* Cleared under 37 together with the alias link, so that fil_dcache_child_at, which reads the
       inode under 37, finds it either attached or gone. */
    dentry->inode = NULL;
    MEM_list_del(&dentry->alias);
    fil_dcache_unlock(taken);
    FIL_inode_put(inode);
}

/* The caller must have taken the record out of its bucket, its parent's children and the unused
   list first: the memset wipes the links, and neighbours would still point here. */
static void fil_dcache_free_record(FIL_dentry_type *d)
{
    int taken = fil_dcache_lock();
    memset(d, 0, sizeof *d);
    fil_dcache_links_init(d);
    MEM_list_add_tail(&d->lru, &fil_dcache_free);
    fil_dcache_in_use--;
    fil_dcache_nfree++;
    fil_dcache_last_free = TSK_pvg_get_timer();
    fil_dcache_unlock(taken);
}

/* Gives back one reference; NULL does nothing. Freeing a dentry also gives back its reference on
   the parent, which the loop does without recursion. For an unhashed c below a hashed b that
   nobody else holds, c is freed, then b reaches 0 and moves to the unused list, and the loop ends. */
void FIL_dcache_put(FIL_dentry_type *dentry)
{
    FIL_dentry_type *d = dentry;
    while (d) {
        if (d->count <= 0 || MEM_list_linked(&d->lru)) {
            UTL_ASSERT_FALSE();
            return;
        }
        int taken = fil_dcache_lock();
        /* FIL_dcache_get changes the count without taking 37, so the semaphore alone would not
           protect this decrement. */
        uint32_t s = CPU_dsbl_int();
        int32_t left = --d->count;
        CPU_rstr_int(s);
        if (left > 0) {
            fil_dcache_unlock(taken);
            return;
        }
        /* Still findable by name, so it stays cached with its inode and its reference on the
           parent. */
        if (FIL_dcache_hashed(d)) {
            MEM_list_add_head(&d->lru, &fil_dcache_unused);
            fil_dcache_nunused++;
            fil_dcache_unlock(taken);
            return;
        }
        MEM_list_del(&d->child);
        fil_dcache_unlock(taken);
        /* Read before fil_dcache_free_record wipes the record. */
        FIL_dentry_type *parent = d->parent;
        fil_dcache_iput(d);
        fil_dcache_free_record(d);
        d = parent == d ? NULL : parent;
    }
}

/* Ties an inode to a dentry that has none; a NULL inode leaves it negative, a cached "no such
   name". The caller's reference on the inode passes to the dentry, as none is taken here and
   fil_dcache_iput gives one back. */
void FIL_dcache_instantiate(FIL_dentry_type *dentry, FIL_inode_type *inode)
{
    if (dentry->inode || MEM_list_linked(&dentry->alias))
        UTL_ASSERT_FALSE();
    /* An inode is expected to have at most one dentry at a time. */
    if (inode && !MEM_list_empty(&inode->dentries))
        UTL_ASSERT_FALSE();
    int taken = fil_dcache_lock();
    dentry->inode = inode;
    if (inode)
        MEM_list_add_head(&dentry->alias, &inode->dentries);
    fil_dcache_unlock(taken);
}

void FIL_dcache_rehash(FIL_dentry_type *dentry)
{
    int taken = fil_dcache_lock();
    /* Lets the function serve dentries that are already hashed as well. Parent and name hash must
       be final by now, since they select the bucket. */
    MEM_list_del(&dentry->hash);
    MEM_list_add_head(&dentry->hash, fil_dcache_bucket(dentry->parent, dentry->name.hash));
    fil_dcache_unlock(taken);
}

static int fil_dcache_same_name(FIL_dentry_type *dir, const FIL_dentry_type *d, const FIL_qstr_type *name)
{
    /* The directory's own rule decides when it has one, with 0 meaning equal; otherwise length and
       bytes must match exactly. */
    if (dir->d_ops && dir->d_ops->compare)
        return dir->d_ops->compare(dir, &d->name, name) == 0;
    return d->name.len == name->len && memcmp(d->name.name, name->name, name->len) == 0;
}

/* A hit takes a reference and is marked referenced. */
static FIL_dentry_type *fil_dcache_find(FIL_dentry_type *dir, const FIL_qstr_type *name)
{
    FIL_dentry_type *found = NULL;
    int taken = fil_dcache_lock();
    MEM_list_type *head = fil_dcache_bucket(dir, name->hash);
    for (MEM_list_type *e = head->next; e != head; e = e->next) {
        FIL_dentry_type *d = MEM_CONTAINER(e, FIL_dentry_type, hash);
        if (d->name.hash != name->hash || d->parent != dir || !fil_dcache_same_name(dir, d, name))
            continue;
        uint32_t s = CPU_dsbl_int();
        /* A count of 0 means the entry was in the unused list; it must leave it before anyone can
           prune it. */
        if (d->count++ == 0) {
            MEM_list_del(&d->lru);
            fil_dcache_nunused--;
        }
        /* Earns the entry a second chance in fil_dcache_choose once it is unused again. */
        d->flags |= FIL_D_REFERENCED;
        CPU_rstr_int(s);
        found = d;
        break;
    }
    fil_dcache_unlock(taken);
    return found;
}

static FIL_dentry_type *fil_dcache_lookup_name(FIL_dentry_type *dir, FIL_qstr_type *name, int locked)
{
    /* Runs before the search, because the operation may replace name->hash, which selects the
       bucket. */
    if (dir->d_ops && dir->d_ops->hash && dir->d_ops->hash(dir, name) < 0)
        UTL_ASSERT_FALSE();
    FIL_dentry_type *d = fil_dcache_find(dir, name);
    if (d)
        return d;
    FIL_inode_type *inode = dir->inode;
    if (!inode || !inode->i_ops || !inode->i_ops->lookup)
        return (FIL_dentry_type *)SYS_ERR_PTR(ERR_NOTDIR);
    if (!locked) {
        int32_t status = FIL_inode_lock(inode);
        if (status != ERR_NO_ERR)
            return (FIL_dentry_type *)SYS_ERR_PTR(status);
        /* Another task may have added the name while this one waited for the directory's lock;
           without a second search the same name could get two dentries. With locked set, the first
           search already ran under the lock. */
        d = fil_dcache_find(dir, name);
    }
    if (!d) {
        d = FIL_dcache_alloc(dir, name);
        if (!SYS_IS_ERR_PTR(d)) {
            int32_t status = inode->i_ops->lookup(inode, d);
            if (status != ERR_NO_ERR) {
                /* Gives back the new dentry's single reference; if it is still unhashed, this
                   frees the record and releases dir. */
                FIL_dcache_put(d);
                d = (FIL_dentry_type *)SYS_ERR_PTR(status);
            }
        }
    }
    if (!locked)
        FIL_inode_unlock(inode);
    return d;
}

FIL_dentry_type *FIL_dcache_lookup(FIL_dentry_type *dir, FIL_qstr_type *name)
{
    return fil_dcache_lookup_name(dir, name, 0);
}

FIL_dentry_type *FIL_dcache_lookup_locked(FIL_dentry_type *dir, FIL_qstr_type *name)
{
    return fil_dcache_lookup_name(dir, name, 1);
}

/* Finds or makes the dentry for a name about to be created; the caller must hold the lock of
   nd->dentry's inode. The result may already have an inode, which is left for the caller to judge. */
FIL_dentry_type *FIL_dcache_lookup_create(FIL_nameidata_type *nd, int is_dir)
{
    if (nd->last_type != FIL_LAST_NORM)
        return (FIL_dentry_type *)SYS_ERR_PTR(ERR_EXIST);
    FIL_dentry_type *d = FIL_dcache_lookup_locked(nd->dentry, &nd->last);
    if (SYS_IS_ERR_PTR(d))
        return d;
    /* Text after the last name, as in "foo/" where name[3] is the slash, asks for a directory, so
       a missing name cannot be created as anything else. */
    if (!is_dir && nd->last.name[nd->last.len] && !d->inode) {
        FIL_dcache_put(d);
        return (FIL_dentry_type *)SYS_ERR_PTR(ERR_NOENT);
    }
    return d;
}

void FIL_dcache_delete(FIL_dentry_type *dentry)
{
    int taken = fil_dcache_lock();
    /* With no other user the dentry turns negative but stays hashed, so the next lookup learns
       from the cache that the name is gone. Otherwise the others keep the inode, and the name just
       stops being findable. */
    if (dentry->count == 1) {
        fil_dcache_unlock(taken);
        fil_dcache_iput(dentry);
        return;
    }
    MEM_list_del(&dentry->hash);
    fil_dcache_unlock(taken);
}

/* Unhashes a directory about to be removed when nobody but the caller
 * holds it; takes a reference that the caller gives back. */
void FIL_dcache_unhash(FIL_dentry_type *dentry)
{
    FIL_dcache_get(dentry);
    /* Two means the caller's reference and the one just taken. Unused children hold references as
       well: with two of them the count is 1 + 2 + 1 = 4, and pruning both brings it to 2. */
    if (dentry->count != 2) {
        FIL_dcache_prune(FIL_MAX_DENTRIES);
        FIL_dcache_prune(FIL_MAX_DENTRIES);
    }
    int taken = fil_dcache_lock();
    if (dentry->count == 2)
        MEM_list_del(&dentry->hash);
    fil_dcache_unlock(taken);
}

/* Gives dentry the name, parent and bucket place of target, while target takes the old parent.
   Moving a/x onto b/y leaves dentry as y below b and target below a. The references on both
   parents change hands with the pointers, so no get or put is needed. */
void FIL_dcache_move(FIL_dentry_type *dentry, FIL_dentry_type *target)
{
    if (!dentry->inode)
        UTL_ASSERT_FALSE();
    int taken = fil_dcache_lock();
    MEM_list_del(&dentry->hash);
    MEM_list_replace(&target->hash, &dentry->hash);
    MEM_list_del(&dentry->child);
    MEM_list_del(&target->child);
    if (dentry->name.name != dentry->iname || target->name.name != target->iname)
        UTL_ASSERT_FALSE();
    /* FIL_dcache_alloc refuses longer names, and iname has one more byte for the terminator. */
    uint32_t len = target->name.len <= FIL_DNAME_INLINE ? target->name.len : FIL_DNAME_INLINE;
    memcpy(dentry->iname, target->iname, len);
    dentry->iname[len] = '\0';
    uint32_t tmp = dentry->name.len;
    dentry->name.len = target->name.len;
    target->name.len = tmp;
    tmp = dentry->name.hash;
    dentry->name.hash = target->name.hash;
    target->name.hash = tmp;
    FIL_dentry_type *old_parent = dentry->parent;
    dentry->parent = target->parent;
    target->parent = old_parent == dentry ? target : old_parent;
    MEM_list_add_head(&dentry->child, &dentry->parent->subdirs);
    if (target->parent != target)
        MEM_list_add_head(&target->child, &target->parent->subdirs);
    fil_dcache_unlock(taken);
}

/* Whether pruning must pass over an entry in its first pass: its inode,
 * on a file system with a device, still has data to write. */
static int fil_dcache_busy_inode(const FIL_inode_type *inode)
{
    return inode && inode->sb && inode->sb->bdev &&
           ((inode->state & FIL_I_DIRTY) || !MEM_list_empty(&inode->dirty_buffers) ||
            !MEM_list_empty(&inode->dirty_data_buffers));
}

/* Writes the chosen entry's dirty buffers first (with 37 given back);
 * 1 when it became referenced meanwhile. */
static int fil_dcache_prune_flush(FIL_dentry_type *d, int *taken)
{
    FIL_inode_type *inode = d->inode;
    /* An inode without links is about to lose its data, so writing it out would be wasted. */
    if (!inode || !inode->sb || inode->nlink == 0 ||
        (MEM_list_empty(&inode->dirty_buffers) && MEM_list_empty(&inode->dirty_data_buffers)))
        return 0;
    int32_t locked = FIL_inode_lock(inode);
    fil_dcache_unlock(*taken);
    HWM_buffers_sync_list(&inode->dirty_buffers);
    HWM_buffers_sync_list(&inode->dirty_data_buffers);
    if (locked == ERR_NO_ERR)
        FIL_inode_unlock(inode);
    *taken = fil_dcache_lock();
    /* While 37 was away a lookup may have revived the entry, so the caller has to choose again. */
    return d->count != 0 || (d->flags & FIL_D_REFERENCED);
}

/* Frees one unused entry, with 37 held on entry; returns with 37 given
 * back. Its parent is released last. */
static void fil_dcache_prune_one(FIL_dentry_type *d, int taken)
{
    /* Leaves the bucket before 37 is given back, so no lookup can revive an entry that is being
       freed. */
    MEM_list_del(&d->hash);
    MEM_list_del(&d->child);
    MEM_list_del(&d->lru);
    fil_dcache_nunused--;
    fil_dcache_unlock(taken);
    FIL_dentry_type *parent = d->parent;
    fil_dcache_iput(d);
    fil_dcache_free_record(d);
    /* FIL_dcache_put takes 37 itself, and the parent may in turn become unused or be freed. */
    if (parent != d)
        FIL_dcache_put(parent);
}

/* One walk from the oldest end; the entry to free, or none. With 37
 * held. */
static FIL_dentry_type *fil_dcache_choose(int pass)
{
    MEM_list_type *end = NULL; /* the first referenced entry moved to the front */
    MEM_list_type *e = fil_dcache_unused.prev;
    while (e != &fil_dcache_unused && e != end) {
        /* Saved first, because moving the entry to the front changes its links. With A, B and C
           all referenced, A being the oldest, each loses its mark and moves to the front; the walk
           then meets A again, stops at end and finds none. The next walk can take A. */
        MEM_list_type *prev = e->prev;
        FIL_dentry_type *d = MEM_CONTAINER(e, FIL_dentry_type, lru);
        if (d->count != 0)
            UTL_ASSERT_FALSE();
        if (d->flags & FIL_D_REFERENCED) {
            d->flags &= (uint8_t)~FIL_D_REFERENCED;
            MEM_list_del(e);
            MEM_list_add_head(e, &fil_dcache_unused);
            if (!end)
                end = e;
        } else if (!(pass == 0 && fil_dcache_busy_inode(d->inode))) {
            return d;
        }
        e = prev;
    }
    return NULL;
}

/* Frees up to count unused entries, fewer when two passes find no more. The first pass leaves out
   entries with unwritten data, the second takes them after a flush. Both semaphores are given back
   between two entries, so other tasks can get in. */
void FIL_dcache_prune(uint32_t count)
{
    uint32_t freed = 0;
    int pass = 0;
    int prune_taken = FIL_LOCK(FIL_DCACHE_PRUNE_SMPHR, FIL_DCACHE_PRUNE_MS);
    int taken = fil_dcache_lock();
    while (freed < count && pass < 2) {
        FIL_dentry_type *d = fil_dcache_choose(pass);
        if (!d) {
            pass++;
            continue;
        }
        if (fil_dcache_prune_flush(d, &taken))
            continue;
        fil_dcache_prune_one(d, taken);
        FIL_UNLOCK(FIL_DCACHE_PRUNE_SMPHR, prune_taken);
        if (++freed < count) {
            prune_taken = FIL_LOCK(FIL_DCACHE_PRUNE_SMPHR, FIL_DCACHE_PRUNE_MS);
            taken = fil_dcache_lock();
        } else {
            /* Both semaphores are already given back here, unlike at the end of the loop, where
               they are still held. */
            return;
        }
    }
    fil_dcache_unlock(taken);
    FIL_UNLOCK(FIL_DCACHE_PRUNE_SMPHR, prune_taken);
}

void FIL_dcache_prune_periodic(void)
{
    uint32_t now = TSK_pvg_get_timer();
    uint32_t want = 0;
    /* With 1 record free this asks for 2. With enough free, one entry goes each time the period
       has passed; the unsigned difference stays right when the timer wraps. */
    if (fil_dcache_nfree < FIL_DCACHE_MIN_FREE)
        want = FIL_DCACHE_MIN_FREE - fil_dcache_nfree;
    else if (now - fil_dcache_last_prune > FIL_DCACHE_PRUNE_PERIOD)
        want = 1;
    if (!want)
        return;
    FIL_dcache_prune(want);
    fil_dcache_last_prune = now;
}

/* The children of a directory by position: the first hashed, positive
 * child at or after index, with what an entry offers copied out. With 37
 * held. 1 when found; *index moves to it. */
typedef struct fil_dcache_entry_type {
    /* Room for the longest name FIL_dcache_alloc accepts, plus its terminator. */
    char name[FIL_DNAME_INLINE + 1];
    uint32_t len;
    uint32_t size;
    uint32_t mtime;
    uint32_t mode;
} fil_dcache_entry_type;

static int fil_dcache_child_at(FIL_dentry_type *dir, uint32_t *index, fil_dcache_entry_type *out)
{
    uint32_t i = 0;
    for (MEM_list_type *e = dir->subdirs.next; e != &dir->subdirs; e = e->next, i++) {
        if (i < *index)
            continue;
        FIL_dentry_type *d = MEM_CONTAINER(e, FIL_dentry_type, child);
        /* Skipped children still count as positions. With a negative child at 0 and a usable one
           at 1, index 0 moves to 1, and the next search starts at 2. */
        if (!FIL_dcache_hashed(d) || !d->inode)
            continue;
        *index = i;
        memcpy(out->name, d->name.name, d->name.len);
        out->name[d->name.len] = '\0';
        out->len = d->name.len;
        out->size = d->inode->size;
        out->mtime = d->inode->mtime;
        out->mode = d->inode->mode;
        return 1;
    }
    *index = i;
    return 0;
}

/* Positions 0 and 1 are the dots, and position p from 2 on is child p - 2. A negative result of
   fill ends the reading without an error and leaves pos at the refused entry, so the next call
   offers it again. */
int32_t FIL_dcache_readdir(FIL_file_type *file, void *state, FIL_filldir_type fill)
{
    FIL_dentry_type *dir = file->dentry;
    FIL_inode_type *inode = dir->inode;
    static const char *const dots[2] = {".", ".."};
    while (file->pos >= 0 && file->pos < 2) {
        uint32_t mtime = inode->mtime;
        const char *name = dots[file->pos];
        if (fill(state, name, (uint32_t)strlen(name), (uint32_t)file->pos, inode->size, &mtime, FIL_MODE_DIR) < 0)
            return ERR_NO_ERR;
        file->pos++;
    }
    if (file->pos < 0)
        return ERR_NO_ERR;
    /* The cache semaphore is given back around the fill, which writes to
     * the caller's memory; the directory's lock keeps its children. */
    for (;;) {
        fil_dcache_entry_type entry;
        uint32_t index = (uint32_t)file->pos - 2u;
        int taken = fil_dcache_lock();
        int found = fil_dcache_child_at(dir, &index, &entry);
        fil_dcache_unlock(taken);
        /* Stored before the fill, so pos already stands past skipped children, or past the last
           child when none was found. */
        file->pos = (int32_t)(index + 2u);
        if (!found)
            return ERR_NO_ERR;
        if (fill(state, entry.name, entry.len, (uint32_t)file->pos, entry.size, &entry.mtime, entry.mode) < 0)
            return ERR_NO_ERR;
        file->pos++;
    }
}
