// Writing archives (see VqArchive_Pack.h). Layout: header, member data, head block (name table,
// file table, directory table).
#include "file/VqArchive_Pack.h"

#include "file/VqArchive_Format.h"
#include "memory/VqHelpers.h"
#include "memory/VqMemory.h"
#include "text/VqChar.h"

namespace ViRez {

namespace {

// Working state of one Archive_PackImage call. Arrange fills Order, DirectoryIndex, Parent and
// DirectoryCount, then PackMembers fills Packed and PackedSize; the writing code only reads them.
// The entries and their names and data stay the caller's, while the five arrays and the LZ streams
// belong to this struct and go in FreeState.
struct PackState {
    const ARCHIVE_PACK_ENTRY* Entries;
    int Count;
    int Version;
    int NameCode;
    int Unit;
    // Holds Count - 1 used slots, because the root has no file record.
    int* Order;           // entries in file-table order (children of each directory in BFS order)
    int* DirectoryIndex;  // per entry: its position among the directories, -1 for members
    int* Parent;          // per entry: parent entry, -1 for the root
    int DirectoryCount;
    uint8_t** Packed;  // per entry: LZ stream, or null when stored
    uint64_t* PackedSize;
    ARCHIVE_NAME_ENTRY Name;
};

// Also serves the early failure path, where some arrays may not have been allocated, so Packed is
// tested before its slots are read.
void FreeState(PackState& s)
{
    if (s.Packed != nullptr)
        for (int i = 0; i < s.Count; ++i) VQ_FREE(s.Packed[i]);
    VQ_FREE(s.Packed);
    VQ_FREE(s.PackedSize);
    VQ_FREE(s.Order);
    VQ_FREE(s.DirectoryIndex);
    VQ_FREE(s.Parent);
}

size_t NameBytes(const PackState& s, int entry)
{
    return Archive_NameLength(static_cast<const uint8_t*>(s.Entries[entry].Name), 0x10000, s.NameCode);
}

// Orders the tree breadth-first and checks it.
int Arrange(PackState& s)
{
    const ARCHIVE_PACK_ENTRY* e = s.Entries;
    if (!e[0].IsDirectory) return -1;
    // Parent -1 also means "not placed yet", which is how the walk below notices an entry listed
    // twice.
    for (int i = 0; i < s.Count; ++i) {
        s.Parent[i] = -1;
        s.DirectoryIndex[i] = -1;
    }
    // Directories in BFS order are collected in Order first, then replaced by the file table order.
    int* directories = static_cast<int*>(VQ_ALLOC(sizeof(int) * static_cast<size_t>(s.Count)));
    if (directories == nullptr) return -1;
    int directoryCount = 0, placed = 0;
    directories[directoryCount++] = 0;
    s.DirectoryIndex[0] = 0;
    // The list is a queue that grows while it is walked. If the root lists entries 3 (a directory)
    // and 4, and entry 3 lists 1 and 2, Order becomes 3, 4, 1, 2 and DirectoryIndex[3] is 1. An
    // entry is queued at most once, so the walk ends even if directories refer to each other in a
    // circle.
    for (int d = 0; d < directoryCount; ++d) {
        const ARCHIVE_PACK_ENTRY& dir = e[directories[d]];
        // Subtracting instead of adding keeps the range test from overflowing. With Count 5 and
        // FirstChild 3, two children (3 and 4) pass and three fail. An empty directory may have
        // FirstChild equal to Count. Entry 0 can't be a child, so the root keeps its place as
        // directory 0.
        if (dir.ChildCount < 0 || dir.FirstChild < 0 || dir.ChildCount > s.Count - dir.FirstChild ||
            (dir.ChildCount != 0 && dir.FirstChild == 0)) {
            VQ_FREE(directories);
            return -1;
        }
        for (int k = 0; k < dir.ChildCount; ++k) {
            const int child = dir.FirstChild + k;
            if (s.Parent[child] != -1) {
                VQ_FREE(directories);
                return -1;  // in two directories
            }
            s.Parent[child] = directories[d];
            s.Order[placed++] = child;
            if (e[child].IsDirectory) {
                s.DirectoryIndex[child] = directoryCount;
                directories[directoryCount++] = child;
            }
        }
    }
    VQ_FREE(directories);
    s.DirectoryCount = directoryCount;
    // The root is not placed, hence Count - 1. A group of directories that only refer to each
    // other is never reached and shows up here as a shortfall.
    if (placed != s.Count - 1) return -1;  // entries outside the tree

    // Names: not empty, no separator, unique per directory (upper-cased).
    for (int i = 1; i < s.Count; ++i) {
        ARCHIVE_NAME_ENTRY a;
        const size_t bytes = NameBytes(s, i);
        // Archive_MakeNameEntry stops at a separator, so a name that holds one uses fewer bytes
        // than NameBytes counts and is refused.
        if (bytes == 0 || Archive_MakeNameEntry(e[i].Name, s.NameCode, &a) != static_cast<int>(bytes)) return -1;
        for (int j = i + 1; j < s.Count; ++j) {
            if (s.Parent[j] != s.Parent[i]) continue;
            ARCHIVE_NAME_ENTRY b;
            if (Archive_MakeNameEntry(e[j].Name, s.NameCode, &b) < 0) return -1;
            // Length counts groups of 4 bytes, hence the factor. The length and sum tests spare
            // most byte comparisons.
            if (a.Length == b.Length && a.Sum == b.Sum &&
                Memory_Compare(a.Name, b.Name, static_cast<uint32_t>(a.Length) * 4) == 0)
                return -1;
        }
    }
    return 0;
}

// Fills Packed and PackedSize for members that shrink; the others keep a null slot and are stored
// as they are. Only a failed allocation is an error, and the streams made up to then are left for
// the caller's FreeState.
int PackMembers(PackState& s, int compress)
{
    void* work = compress ? VQ_ALLOC(ARCHIVE_LZ_WORK_SIZE) : nullptr;
    if (compress && work == nullptr) return -1;
    int result = 0;
    for (int i = 1; i < s.Count && result == 0; ++i) {
        const ARCHIVE_PACK_ENTRY& e = s.Entries[i];
        if (!compress || e.IsDirectory || e.Size == 0 || e.Size > 0xFFFFFFF0u) continue;
        auto* out = static_cast<uint8_t*>(VQ_ALLOC(Archive_CompressBound(e.Size)));
        if (out == nullptr) {
            result = -1;
            break;
        }
        const int64_t packed = Archive_Compress(e.Data, e.Size, out, work);
        // The stream must be strictly smaller: a 1000-byte member that packs to 999 bytes is kept
        // packed, one that packs to 1000 is stored plain. A kept buffer passes to the state, any
        // other is freed at once.
        if (packed > 0 && static_cast<uint64_t>(packed) < e.Size) {
            s.Packed[i] = out;
            s.PackedSize[i] = static_cast<uint64_t>(packed);
        } else {
            VQ_FREE(out);
        }
    }
    VQ_FREE(work);
    return result;
}

// The header fields that depend on the options only.
void StartHeader(const ARCHIVE_PACK_OPTIONS* options, ARCHIVE_HEADER* header)
{
    *header = ARCHIVE_HEADER{};
    header->Magic = static_cast<uint16_t>('V' | ('Q' << 8));
    header->Version = static_cast<uint16_t>(options->Version);
    // Below version 4 the TextCode option is ignored and 1 is recorded.
    header->TextCode =
        options->Version >= 4 ? static_cast<uint64_t>(options->TextCode != 0 ? options->TextCode : 932) : 1;
}

// Derives the name code through a temporary header, with the same two calls the reader makes on a
// real one, so both sides read names alike. Archive_PackFiles needs the code before any image
// exists.
int NameCodeOf(const ARCHIVE_PACK_OPTIONS* options)
{
    ARCHIVE_HEADER header;
    StartHeader(options, &header);
    return Archive_NameCode(Archive_HeaderTextCode(&header));
}

// The bytes a member takes up in the data area. The measuring, writing and scrambling passes all
// use it, so their offsets agree. Valid only after PackMembers, and meant for members, not
// directories.
uint64_t StoredSize(const PackState& s, int entry)
{
    return s.Packed[entry] != nullptr ? s.PackedSize[entry] : s.Entries[entry].Size;
}

}  // namespace

// Checks and orders the tree, compresses, measures every part, then writes into one block of
// exactly that size and scrambles it last. On failure *image stays null and *imageSize 0. The
// options pointer must not be null.
int Archive_PackImage(const ARCHIVE_PACK_ENTRY* entries, int count, const ARCHIVE_PACK_OPTIONS* options,
                      uint8_t** image, uint64_t* imageSize)
{
    *image = nullptr;
    *imageSize = 0;
    if (entries == nullptr || count < 1 || options->Version < 1 || options->Version > ARCHIVE_MAX_VERSION) return -1;
    PackState s{};
    s.Entries = entries;
    s.Count = count;
    s.Version = options->Version;
    ARCHIVE_HEADER header;
    StartHeader(options, &header);
    s.NameCode = NameCodeOf(options);
    s.Unit = Char_GetUnitSize(s.NameCode);
    const auto n = static_cast<size_t>(count);
    s.Order = static_cast<int*>(VQ_ALLOC(sizeof(int) * n));
    s.DirectoryIndex = static_cast<int*>(VQ_ALLOC(sizeof(int) * n));
    s.Parent = static_cast<int*>(VQ_ALLOC(sizeof(int) * n));
    // Zeroed because a null slot means "stored plain", and because FreeState reads every slot even
    // when PackMembers stopped early or never ran.
    s.Packed = static_cast<uint8_t**>(VQ_ALLOC_ZEROED(sizeof(uint8_t*) * n));
    s.PackedSize = static_cast<uint64_t*>(VQ_ALLOC_ZEROED(sizeof(uint64_t) * n));
    // The order of these tests matters: Arrange writes to the arrays checked before it, and
    // PackMembers runs only on a tree that passed. Asking for compression in version 1 is no
    // error, it is just not done.
    if (s.Unit <= 0 || s.Order == nullptr || s.DirectoryIndex == nullptr || s.Parent == nullptr ||
        s.Packed == nullptr || s.PackedSize == nullptr || Arrange(s) != 0 ||
        PackMembers(s, options->Compress && s.Version >= 2) != 0) {
        FreeState(s);
        return -1;
    }

    // Sizes and offsets. File-table position p of an entry: its index in Order.
    const uint64_t fileRecord = static_cast<uint64_t>(Archive_FileRecordSize(s.Version));
    const uint64_t directoryRecord = static_cast<uint64_t>(Archive_DirectoryRecordSize(s.Version));
    const uint64_t headerSize = static_cast<uint64_t>(Archive_HeaderSize(s.Version));
    uint64_t dataSize = 0, nameSize = 0;
    // This pass must visit the entries and size them exactly as the writing pass does, or names
    // would run into the file table and data into the head block.
    for (int p = 0; p < count - 1; ++p) {
        const int i = s.Order[p];
        ARCHIVE_NAME_ENTRY e;
        Archive_MakeNameEntry(entries[i].Name, s.NameCode, &e);
        nameSize += Archive_NameRecordSize(&e, NameBytes(s, i), s.Unit);
        if (!entries[i].IsDirectory) dataSize += StoredSize(s, i);
    }
    header.DataStart = headerSize;
    header.HeadStart = headerSize + dataSize;
    // Table offsets count from the start of the head block, not of the image. With 60 bytes of
    // names and count 4, the file table starts at 60 and the directory table at 60 + 3 *
    // fileRecord.
    header.FileTableOffset = nameSize;
    header.DirectoryTableOffset = nameSize + fileRecord * static_cast<uint64_t>(count - 1);
    const uint64_t headSize = header.DirectoryTableOffset + directoryRecord * static_cast<uint64_t>(s.DirectoryCount);
    const uint64_t total = header.HeadStart + headSize;
    // The head size has to fit the 32-bit HeadSize field in every version; the whole image is held
    // to 32 bits only below version 6.
    if (headSize > 0xFFFFFFFFu || (s.Version < 6 && total > 0xFFFFFFFFu)) {
        FreeState(s);
        return -1;
    }
    header.HeadSize = static_cast<uint32_t>(headSize);
    auto* out = static_cast<uint8_t*>(VQ_ALLOC_ZEROED(total));
    if (out == nullptr) {
        FreeState(s);
        return -1;
    }
    Archive_EncodeHeader(&header, out);
    uint8_t* head = out + header.HeadStart;

    // Position of each entry in the file table, and of each directory's first child.
    int* position = static_cast<int*>(VQ_ALLOC(sizeof(int) * n));
    if (position == nullptr) {
        VQ_FREE(out);
        FreeState(s);
        return -1;
    }
    // The inverse of Order: for Order 3, 4, 1, 2, position[3] is 0 and position[1] is 2.
    for (int p = 0; p < count - 1; ++p) position[s.Order[p]] = p;
    position[0] = -1;

    uint64_t nameAt = 0, dataAt = 0;
    for (int p = 0; p < count - 1; ++p) {
        const int i = s.Order[p];
        const ARCHIVE_PACK_ENTRY& e = entries[i];
        ARCHIVE_NAME_ENTRY name;
        Archive_MakeNameEntry(e.Name, s.NameCode, &name);
        ARCHIVE_FILE_RECORD r{};
        r.NameOffset = nameAt;
        nameAt += Archive_WriteNameRecord(head + nameAt, &name, e.Name, NameBytes(s, i), s.Unit);
        r.Attributes = e.IsDirectory ? ARCHIVE_ATTRIBUTE_DIRECTORY : 0x20;
        r.Created = e.Created;
        r.Accessed = e.Accessed;
        r.Written = e.Written;
        if (e.IsDirectory) {
            // For a directory this is the byte offset of its record in the directory table, which
            // the reader uses directly as its cursor when it enters the directory.
            r.DataOffset = directoryRecord * static_cast<uint64_t>(s.DirectoryIndex[i]);
        } else {
            // Counted from DataStart. Size is the unpacked length, StoredSize the bytes really
            // present in the image.
            r.DataOffset = dataAt;
            r.Size = e.Size;
            r.Compressed = s.Packed[i] != nullptr;
            r.StoredSize = StoredSize(s, i);
            uint8_t* data = out + header.DataStart + dataAt;
            Archive_CopyBytes(data, r.Compressed ? s.Packed[i] : e.Data, r.StoredSize);
            dataAt += r.StoredSize;
        }
        Archive_WriteFileRecord(head + header.FileTableOffset + fileRecord * static_cast<uint64_t>(p), s.Version, &r);
    }
    // Runs in entry order; each record is put in its place by DirectoryIndex, so the order of the
    // visits doesn't matter.
    for (int i = 0; i < count; ++i) {
        if (s.DirectoryIndex[i] < 0) continue;
        const ARCHIVE_PACK_ENTRY& e = entries[i];
        ARCHIVE_DIRECTORY_RECORD d{};
        // The root has no file record and no parent. The reader stops ".." at this mark.
        d.FileRecordOffset = i == 0 ? ARCHIVE_NO_PARENT : fileRecord * static_cast<uint64_t>(position[i]);
        d.ParentOffset =
            i == 0 ? ARCHIVE_NO_PARENT : directoryRecord * static_cast<uint64_t>(s.DirectoryIndex[s.Parent[i]]);
        d.FileCount = static_cast<uint64_t>(e.ChildCount);
        // The children lie side by side in Order, so the first one's offset and the count describe
        // them all. An empty directory must not look up position, as its FirstChild may equal
        // count.
        d.FirstFileOffset = e.ChildCount != 0 ? fileRecord * static_cast<uint64_t>(position[e.FirstChild]) : 0;
        Archive_WriteDirectoryRecord(head + header.DirectoryTableOffset +
                                         directoryRecord * static_cast<uint64_t>(s.DirectoryIndex[i]),
                                     s.Version, &d);
    }

    // Scrambling.
    uint8_t key[ARCHIVE_KEY_LENGTH];
    // SecondKey takes precedence over KeyString. The image doesn't record which was used; the
    // reader tries its key string first, then the second key.
    if (options->SecondKey) Archive_BuildSecondKey(key);
    else Archive_BuildKey(options->KeyString, key);
    // Comes last because it changes the image in place. The scrambling is an XOR, so the same call
    // works in both directions. Below version 5 the image is one run from key position 0; from
    // version 5 on the header, the head block and each member are separate runs.
    if (s.Version < 5) {
        Archive_Descramble(out, total, 0, key);
    } else {
        Archive_Descramble(out, headerSize, 0, key);
        Archive_Descramble(head, headSize, 0, key);
        // Members: walk the file table order again with their data offsets.
        uint64_t at = 0;
        for (int p = 0; p < count - 1; ++p) {
            const int i = s.Order[p];
            if (entries[i].IsDirectory) continue;
            const uint64_t stored = StoredSize(s, i);
            // The key position is the member's unpacked size, even if it is stored packed: 1000
            // bytes packed to 600 are scrambled as 600 bytes from position 1000. The reader's
            // Archive_MemberKeyPosition has to give the same value.
            Archive_Descramble(out + header.DataStart + at, stored, entries[i].Size, key);
            at += stored;
        }
    }
    VQ_FREE(position);
    FreeState(s);
    *image = out;
    *imageSize = total;
    return 0;
}

// ---- Flat file lists -----------------------------------------------------------------------------

namespace {

// Name points into the caller's path and isn't copied, so the paths must stay valid until the
// names are gathered in Archive_PackFiles.
struct TreeNode {
    const uint8_t* Name;  // a component inside a path (ends at a separator or the terminator)
    int NameBytes;
    int Parent;
    int IsDirectory;
    int File;  // index into the file list, -1 for a directory made along a path
};

// Node 0 is the root and has a null Name, so name comparisons start at node 1. Nodes doesn't grow:
// its capacity is worked out before the first AddPath.
struct Tree {
    TreeNode* Nodes;
    int Count;
    int Code;
    int Unit;
};

int SameName(const Tree& t, int a, const ARCHIVE_NAME_ENTRY* entry)
{
    ARCHIVE_NAME_ENTRY other;
    Archive_MakeNameEntry(t.Nodes[a].Name, t.Code, &other);
    return other.Length == entry->Length && other.Sum == entry->Sum &&
           Memory_Compare(other.Name, entry->Name, static_cast<uint32_t>(entry->Length) * 4) == 0;
}

// Orders two nodes by their upper-cased names.
int CompareNames(const Tree& t, int a, int b)
{
    ARCHIVE_NAME_ENTRY x, y;
    Archive_MakeNameEntry(t.Nodes[a].Name, t.Code, &x);
    Archive_MakeNameEntry(t.Nodes[b].Name, t.Code, &y);
    const int units = x.Length < y.Length ? x.Length : y.Length;
    for (int i = 0; i < units * 4; ++i)
        if (x.Name[i] != y.Name[i]) return x.Name[i] < y.Name[i] ? -1 : 1;
    return x.Length - y.Length;
}

// Follows one path from the root, reusing directories that exist and adding the rest. After
// "a\b\c.png" has made three nodes, "a\b\d.png" adds only d.png. On failure the nodes already
// added stay, so the caller has to drop the whole tree.
int AddPath(Tree& t, const ARCHIVE_PACK_FILE& file, int index)
{
    const auto* p = static_cast<const uint8_t*>(file.Path);
    int current = 0;
    for (;;) {
        ARCHIVE_NAME_ENTRY entry;
        const int used = Archive_MakeNameEntry(p, t.Code, &entry);
        if (used < 0) return -1;
        // No name at this point: either a leading separator, which is skipped, or the end of a
        // path that named nothing, which fails.
        if (used == 0) {
            if (Archive_NameCharLength(p, t.Code) == 0) return current == 0 ? -1 : 0;  // an empty path
            p += t.Unit;                                                               // a separator
            continue;
        }
        const uint8_t* rest = p + used;
        // Skips a whole run of separators, so "a\\b" equals "a\b", and in "a\" the component a
        // still counts as the last one.
        while (Archive_NameCharLength(rest, t.Code) == t.Unit && Archive_NameUnit(rest, t.Code) != 0 &&
               (Archive_NameUnit(rest, t.Code) == '\\' || Archive_NameUnit(rest, t.Code) == '/'))
            rest += t.Unit;
        const int last = Archive_NameCharLength(rest, t.Code) == 0;
        const int wantDirectory = !last || file.IsDirectory;
        int found = -1;
        for (int n = 1; n < t.Count && found < 0; ++n)
            if (t.Nodes[n].Parent == current && SameName(t, n, &entry)) found = n;
        if (found >= 0) {
            // Fails when either side is a file: the same file twice, or one name as both file and
            // directory. Naming a directory again is allowed.
            if (!t.Nodes[found].IsDirectory || !wantDirectory) return -1;  // a name used twice
            // A directory first made along a path gets its times from this entry; if it is listed
            // more than once, the last entry counts.
            if (last && file.IsDirectory) t.Nodes[found].File = index;
        } else {
            found = t.Count++;
            t.Nodes[found] = TreeNode{p, used, current, wantDirectory, last ? index : -1};
        }
        if (last) return 0;
        current = found;
        p = rest;
    }
}

}  // namespace

// Builds a tree from the paths, lays it out breadth-first as pack entries and hands these to
// Archive_PackImage. An empty list is valid and gives an archive with just the root.
int Archive_PackFiles(const ARCHIVE_PACK_FILE* files, int count, const ARCHIVE_PACK_OPTIONS* options, uint8_t** image,
                      uint64_t* size)
{
    *image = nullptr;
    *size = 0;
    if (count < 0 || (count > 0 && files == nullptr)) return -1;
    Tree t{};
    t.Code = NameCodeOf(options);
    t.Unit = Char_GetUnitSize(t.Code);
    if (t.Unit <= 0) return -1;
    // At most one node per component.
    size_t capacity = 1;
    for (int i = 0; i < count; ++i) {
        const auto* p = static_cast<const uint8_t*>(files[i].Path);
        if (p == nullptr) return -1;
        // Counts characters, separators included, which is never less than the number of
        // components. "a\b" gives 3, plus 1 for the root, where 3 nodes are needed. AddPath relies
        // on this, as it doesn't check the capacity itself.
        for (int length; (length = Archive_NameCharLength(p, t.Code)) != 0; p += length) ++capacity;
    }
    t.Nodes = static_cast<TreeNode*>(VQ_ALLOC(sizeof(TreeNode) * capacity));
    if (t.Nodes == nullptr) return -1;
    t.Nodes[0] = TreeNode{nullptr, 0, -1, 1, -1};
    t.Count = 1;
    int result = 0;
    for (int i = 0; i < count && result == 0; ++i) result = AddPath(t, files[i], i);

    // Breadth first, each directory's children sorted by name.
    auto* order = static_cast<int*>(VQ_ALLOC(sizeof(int) * static_cast<size_t>(t.Count)));
    auto* entries =
        static_cast<ARCHIVE_PACK_ENTRY*>(VQ_ALLOC_ZEROED(sizeof(ARCHIVE_PACK_ENTRY) * static_cast<size_t>(t.Count)));
    size_t nameBytes = 0;
    // Each name gets a terminator of one unit, since inside a path it may end at a separator
    // instead.
    for (int n = 1; n < t.Count; ++n) nameBytes += static_cast<size_t>(t.Nodes[n].NameBytes + t.Unit);
    auto* names = static_cast<uint8_t*>(VQ_ALLOC(nameBytes + 1));
    if (result != 0 || order == nullptr || entries == nullptr || names == nullptr) result = -1;
    int placed = 1;
    size_t nameAt = 0;
    if (result == 0) order[0] = 0;
    // order is both the queue and the final numbering: entries[q] describes node order[q]. The
    // root is already in it, so placed starts at 1.
    for (int q = 0; q < placed && result == 0; ++q) {
        const int directory = order[q];
        if (!t.Nodes[directory].IsDirectory) continue;
        const int first = placed;
        for (int n = 1; n < t.Count; ++n) {
            if (t.Nodes[n].Parent != directory) continue;
            int at = placed++;
            // Insertion sort within this directory's own range. If the range holds b, d and c
            // arrives, d moves up one slot and c takes its place.
            while (at > first && CompareNames(t, order[at - 1], n) > 0) {
                order[at] = order[at - 1];
                --at;
            }
            order[at] = n;
        }
        // Children take consecutive slots from first, as the pack entries require. An empty
        // directory gets count 0 and a first index that may lie just past the last entry.
        entries[q].FirstChild = first;
        entries[q].ChildCount = placed - first;
    }
    for (int q = 1; q < placed && result == 0; ++q) {
        const TreeNode& node = t.Nodes[order[q]];
        ARCHIVE_PACK_ENTRY& e = entries[q];
        Memory_Copy(names + nameAt, node.Name, static_cast<uint32_t>(node.NameBytes));
        Memory_Fill(names + nameAt + node.NameBytes, 0, static_cast<uint32_t>(t.Unit));
        e.Name = names + nameAt;
        nameAt += static_cast<size_t>(node.NameBytes + t.Unit);
        e.IsDirectory = node.IsDirectory;
        // Directories made only along a path have no list entry and keep zero times from the
        // zeroed block.
        if (node.File >= 0) {
            const ARCHIVE_PACK_FILE& f = files[node.File];
            e.Created = f.Created;
            e.Accessed = f.Accessed;
            e.Written = f.Written;
            if (!node.IsDirectory) {
                e.Data = f.Data;
                e.Size = f.Size;
            }
        }
    }
    if (result == 0) {
        entries[0].IsDirectory = 1;
        // The image holds its own copies of names and data, so the temporary blocks can be freed
        // right after, whether the call succeeded or not.
        result = Archive_PackImage(entries, placed, options, image, size);
    }
    VQ_FREE(names);
    VQ_FREE(entries);
    VQ_FREE(order);
    VQ_FREE(t.Nodes);
    return result;
}

}  // namespace ViRez
