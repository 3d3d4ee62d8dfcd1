// The listings of folders that the lookup without regard to case keeps, so that a name missing
// from a folder that has not changed is answered without reading the folder again.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// What a folder's listing says about a name.
struct ListedName {
    // 0: found holds the entry that equals the name without regard to case (with several, the one
    // whose bytes sort first; with wantFolder, among folders only); ENOENT: none; otherwise the
    // errno of reading the folder, or with noFolder that of its stat (ENOTDIR: not a folder).
    int error = 0;
    std::string found;
    // The folder's path names no folder.
    bool noFolder = false;
    // The name itself is an entry (of any kind).
    bool exact = false;
    // The listing speaks for the system's own lookup: the folder's file system finds names only
    // as they are written and as its listing shows them, the folder may be searched, and it was
    // read to its end. Where this is false, whether the name exists as written must still be
    // asked by its path.
    bool authoritative = false;
};

// Looks name up in folder (an absolute Linux path) with one stat of the folder. A kept listing
// answers when the folder's device, inode, modification and change times are those it was read
// with, and those times lay clearly before it was read; otherwise the folder is read, and its
// listing kept when its file system stamps those times on every change of its entries. Links and
// entries of unknown kind are asked by their path whether they are folders. Any thread.
ListedName FindInFolder(std::string_view folder, std::string_view name, bool wantFolder);

// FindInFolder's answer where a listing of the folder is kept and holds (one stat of the folder,
// also where the folder turns out to be missing); false, with nothing read, where none does.
bool FindInKeptListing(std::string_view folder, std::string_view name, bool wantFolder, ListedName& answer);

// Whether the kept listing of the folder of linuxPath (an absolute Linux path) speaks for the
// system's lookup and lacks the last name exactly: a hint that looks at nothing on disk (the
// listing may be out of date).
bool ListingLacksName(std::string_view linuxPath);

// Forgets every kept listing and frees their memory.
void ForgetFolderListings();

// kernel32.dll's load hook: the library lets go of the module last thing when it ends, and every
// kept listing goes then.
void FolderListingsOfModule(bool loaded);

}  // namespace platform
