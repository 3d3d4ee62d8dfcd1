// The folder listings that the lookup without regard to case keeps: each folder's entries with
// their names folded for comparison and their kind, checked by one stat of the folder before use;
// a few folders are kept, the least recently used goes first.
#include "core/FolderListings.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <vector>

#include "PlatformTest.h"
#include "core/PlatformText.h"

namespace platform {
namespace {

// Folders kept at once, and the entries of all of them together: a folder with more entries than
// that is read at each lookup, as a folder whose listing is not kept.
constexpr size_t kKeptFolders = 32;
constexpr size_t kKeptEntries = size_t(1) << 18;

constexpr long long kNanosecondsPerSecond = 1000000000;

enum class Kind : uint8_t {
    Other,
    Folder,
    Ask,  // a link or an entry of unknown kind: whether it is a folder is asked at each lookup
};

struct Entry {
    uint32_t folded;  // where its folded name starts in Listing::folded
    uint32_t name;    // where its name starts in Listing::names
    uint8_t foldedLength;
    uint8_t nameLength;  // names on Linux have at most 255 bytes, and fold to at most as many units
    Kind kind;
};

// The stat of a folder that a listing goes with.
struct FolderStamp {
    dev_t device = 0;
    ino_t inode = 0;
    timespec modified{};
    timespec changed{};

    explicit FolderStamp(const struct stat& status)
        : device(status.st_dev), inode(status.st_ino), modified(status.st_mtim), changed(status.st_ctim)
    {}
    FolderStamp() = default;
    bool Matches(const struct stat& status) const
    {
        return device == status.st_dev && inode == status.st_ino && modified.tv_sec == status.st_mtim.tv_sec &&
               modified.tv_nsec == status.st_mtim.tv_nsec && changed.tv_sec == status.st_ctim.tv_sec &&
               changed.tv_nsec == status.st_ctim.tv_nsec;
    }
};

struct Listing {
    std::string path;
    size_t pathHash = 0;
    FolderStamp stamp;
    // Its folder's times lay clearly before it was read, so that any later change of its entries
    // shows in them.
    bool trusted = false;
    bool authoritative = false;
    // The folder was read to its end, its file system keeps the times the listing is checked by,
    // and its entries fit.
    bool keep = false;
    uint64_t lastUse = 0;
    std::u16string folded;
    std::string names;
    std::vector<Entry> entries;  // by folded name, then by the bytes of the name

    std::u16string_view FoldedOf(const Entry& entry) const
    {
        return std::u16string_view(folded).substr(entry.folded, entry.foldedLength);
    }
    std::string_view NameOf(const Entry& entry) const
    {
        return std::string_view(names).substr(entry.name, entry.nameLength);
    }
};

struct Listings {
    std::mutex mutex;
    std::vector<std::unique_ptr<Listing>> kept;
    size_t entries = 0;
    uint64_t uses = 0;
};

// Never destroyed: lookups may run on threads that outlive static objects.
Listings& TheListings()
{
    static Listings& listings = *new Listings;
    return listings;
}

std::atomic<long> g_reads{0};
std::atomic<long long> g_fixedClock{0};

// Folds a name as the platform compares names: its UTF-16 units (a byte that is not UTF-8 reads as
// U+FFFD), each in upper case, so that two names are equal without regard to case exactly when
// their folded forms are equal. out has room for name.size() units (a name never has more units
// than bytes); returns the number written.
size_t FoldInto(std::string_view name, char16_t* out)
{
    size_t count = 0;
    if (std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        for (char c : name) out[count++] = static_cast<char16_t>(c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c);
        return count;
    }
    for (char16_t unit : DiskNameToUtf16(name)) out[count++] = UpperUnit(unit);
    return count;
}

// A wanted name folded; a short one without taking memory.
class FoldedName {
public:
    explicit FoldedName(std::string_view name)
    {
        char16_t* out = local_;
        if (name.size() > std::size(local_)) {
            heap_.resize(name.size());
            out = heap_.data();
        }
        view_ = std::u16string_view(out, FoldInto(name, out));
    }
    FoldedName(const FoldedName&) = delete;
    FoldedName& operator=(const FoldedName&) = delete;
    std::u16string_view View() const { return view_; }

private:
    char16_t local_[128];
    std::u16string heap_;
    std::u16string_view view_;
};

size_t PathHash(std::string_view path) { return std::hash<std::string_view>{}(path); }

// stat of a path given as a view; false with the errno (ENOTDIR for another kind than a folder).
bool StatFolder(std::string_view folder, struct stat& status, int& error)
{
    char path[PATH_MAX];
    if (folder.size() >= sizeof path) {
        error = ENAMETOOLONG;
        return false;
    }
    std::memcpy(path, folder.data(), folder.size());
    path[folder.size()] = '\0';
    if (stat(path, &status) != 0) {
        error = errno;
        return false;
    }
    if (!S_ISDIR(status.st_mode)) {
        error = ENOTDIR;
        return false;
    }
    return true;
}

bool IsDirectoryAt(int folder, const char* name, unsigned char type)
{
    if (type == DT_DIR) return true;
    if (type != DT_LNK && type != DT_UNKNOWN) return false;
    struct stat status;
    return fstatat(folder, name, &status, 0) == 0 && S_ISDIR(status.st_mode);
}

// The file systems that stamp a folder's modification and change times on every change of its
// entries and find a name only as its listing shows it (not where a folder ignores case).
bool ListingHoldsOn(int folder)
{
    struct statfs system;
    if (fstatfs(folder, &system) != 0) return false;
    switch (static_cast<unsigned long>(system.f_type)) {
    case EXT4_SUPER_MAGIC:  // ext2 and ext3 too
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case F2FS_SUPER_MAGIC: break;
    default: return false;
    }
    int flags = 0;
    return ioctl(folder, FS_IOC_GETFLAGS, &flags) != 0 || (flags & FS_CASEFOLD_FL) == 0;
}

long long ClockBeforeReading()
{
    const long long fixed = g_fixedClock.load(std::memory_order_relaxed);
    if (fixed != 0) return fixed;
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec * kNanosecondsPerSecond + now.tv_nsec;
}

// How far before the clock reading taken before a folder was read its times must lie for any later
// change of its entries to show in them. File times come from the kernel's coarse clock, which
// lags the clock read here by up to one of its ticks (twice that, for a tick that comes late),
// cut to the file system's own precision: hundredths of a second at the coarsest with fractions
// (exFAT), two seconds where the times are whole seconds (FAT, or times set by a program).
long long TrustMargin(const struct stat& status)
{
    static const long long tick = [] {
        timespec resolution;
        if (clock_getres(CLOCK_REALTIME_COARSE, &resolution) != 0) return kNanosecondsPerSecond / 100;
        return std::max(resolution.tv_sec * kNanosecondsPerSecond + resolution.tv_nsec, kNanosecondsPerSecond / 1000);
    }();
    const bool wholeSeconds = status.st_mtim.tv_nsec == 0 || status.st_ctim.tv_nsec == 0;
    return 2 * tick + (wholeSeconds ? 2 * kNanosecondsPerSecond : kNanosecondsPerSecond / 50);
}

bool Before(const timespec& time, long long limit)
{
    long long seconds = limit / kNanosecondsPerSecond;
    long long nanoseconds = limit % kNanosecondsPerSecond;
    if (nanoseconds < 0) {
        --seconds;
        nanoseconds += kNanosecondsPerSecond;
    }
    return time.tv_sec < seconds || (time.tv_sec == seconds && time.tv_nsec < nanoseconds);
}

Listing* FindKept(Listings& listings, std::string_view path, size_t hash)
{
    for (const std::unique_ptr<Listing>& listing : listings.kept)
        if (listing->pathHash == hash && listing->path == path) return listing.get();
    return nullptr;
}

// The entries of a listing whose folded name is wanted, in the order of their bytes.
std::pair<std::vector<Entry>::const_iterator, std::vector<Entry>::const_iterator> Matches(const Listing& listing,
                                                                                          std::u16string_view wanted)
{
    return std::equal_range(listing.entries.begin(), listing.entries.end(), wanted,
                            [&listing](const auto& a, const auto& b) {
                                if constexpr (std::is_same_v<std::decay_t<decltype(a)>, Entry>)
                                    return listing.FoldedOf(a) < b;
                                else return a < listing.FoldedOf(b);
                            });
}

// Looks the name up in the folder's trusted kept listing, if there is one (the stamp it goes
// with, and the links or entries of unknown kind to ask about: in the order of their bytes, those
// before the folder found).
bool LookUpKept(std::string_view folder, size_t hash, std::u16string_view wanted, std::string_view name,
                bool wantFolder, ListedName& answer, FolderStamp& stamp, std::vector<std::string>& ask)
{
    Listings& listings = TheListings();
    std::lock_guard<std::mutex> lock(listings.mutex);
    Listing* kept = FindKept(listings, folder, hash);
    if (kept == nullptr || !kept->trusted) return false;
    kept->lastUse = ++listings.uses;
    stamp = kept->stamp;
    answer.authoritative = kept->authoritative;
    answer.error = ENOENT;
    const auto [first, last] = Matches(*kept, wanted);
    for (auto entry = first; entry != last; ++entry) {
        const std::string_view candidate = kept->NameOf(*entry);
        if (candidate == name) answer.exact = true;
        if (answer.error == 0) continue;
        if (!wantFolder || entry->kind == Kind::Folder) {
            answer.found.assign(candidate);
            answer.error = 0;
        } else if (entry->kind == Kind::Ask) {
            ask.emplace_back(candidate);
        }
    }
    return true;
}

// The first of the links (or entries of unknown kind) that leads to a folder, if it comes before
// the folder found.
void AskLinks(std::string_view folder, const std::vector<std::string>& ask, ListedName& answer)
{
    for (const std::string& candidate : ask) {
        if (answer.error == 0 && candidate >= answer.found) break;
        std::string path(folder);
        if (path != "/") path += '/';
        path += candidate;
        struct stat target;
        if (stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) {
            answer.found = candidate;
            answer.error = 0;
            break;
        }
    }
}

ListedName NoFolder(int error)
{
    ListedName answer;
    answer.error = error;
    answer.noFolder = true;
    return answer;
}

enum class KeptAnswer {
    None,      // no trusted listing is kept: nothing looked at on disk
    Stale,     // one is, and status holds the folder's stat, which shows a change since
    Answered,  // from the listing, or noFolder: the folder's stat failed
};

// The kept listing's answer, checked with one stat of the folder (taken outside the lock: a stat
// that shows the stamp the listing was read with confirms it whenever it was taken).
KeptAnswer AnswerFromKeptListing(std::string_view folder, size_t hash, std::u16string_view wanted,
                                 std::string_view name, bool wantFolder, ListedName& answer, struct stat& status)
{
    FolderStamp stamp;
    std::vector<std::string> ask;
    if (!LookUpKept(folder, hash, wanted, name, wantFolder, answer, stamp, ask)) return KeptAnswer::None;
    if (int error = 0; !StatFolder(folder, status, error)) {
        answer = NoFolder(error);
        return KeptAnswer::Answered;
    }
    if (!stamp.Matches(status)) return KeptAnswer::Stale;
    AskLinks(folder, ask, answer);
    return KeptAnswer::Answered;
}

// Reads the folder into listing (its entries sorted; listing.keep set when it may be kept) and
// answers the lookup from what it reads, entry by entry, as a folder whose listing is not kept is
// answered.
ListedName ReadFolder(const std::string& folder, std::u16string_view wanted, std::string_view name, bool wantFolder,
                      Listing& listing)
{
    ListedName answer;
    g_reads.fetch_add(1, std::memory_order_relaxed);
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        answer.error = errno;
        return answer;
    }
    const int fd = dirfd(dir);
    listing.keep = ListingHoldsOn(fd);
    answer.authoritative = listing.keep && faccessat(fd, ".", X_OK, AT_EACCESS) == 0;
    listing.authoritative = answer.authoritative;
    bool any = false;
    char16_t folded[sizeof(dirent::d_name)];
    errno = 0;
    while (dirent* entry = readdir(dir)) {
        const std::string_view candidate(entry->d_name);
        if (candidate == "." || candidate == "..") continue;
        const std::u16string_view foldedView(folded, FoldInto(candidate, folded));
        if (listing.keep && listing.entries.size() < kKeptEntries) {
            const Kind kind = entry->d_type == DT_DIR                                  ? Kind::Folder
                              : entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN ? Kind::Ask
                                                                                       : Kind::Other;
            listing.entries.push_back(
                Entry{static_cast<uint32_t>(listing.folded.size()), static_cast<uint32_t>(listing.names.size()),
                      static_cast<uint8_t>(foldedView.size()), static_cast<uint8_t>(candidate.size()), kind});
            listing.folded += foldedView;
            listing.names += candidate;
        } else if (listing.keep) {
            listing.keep = false;  // too many entries to keep
            std::vector<Entry>().swap(listing.entries);
            std::u16string().swap(listing.folded);
            std::string().swap(listing.names);
        }
        if (foldedView == wanted) {
            if (candidate == name) answer.exact = true;
            if (!(any && candidate >= std::string_view(answer.found)) &&
                (!wantFolder || IsDirectoryAt(fd, entry->d_name, entry->d_type))) {
                answer.found.assign(candidate);
                any = true;
            }
        }
        errno = 0;
    }
    if (errno != 0) {
        // Cut short: answered from what was read, as without a listing, and kept for nothing.
        listing.keep = false;
        answer.authoritative = false;
    }
    closedir(dir);
    if (!any) answer.error = ENOENT;
    if (listing.keep)
        std::sort(listing.entries.begin(), listing.entries.end(), [&listing](const Entry& a, const Entry& b) {
            const int order = listing.FoldedOf(a).compare(listing.FoldedOf(b));
            return order != 0 ? order < 0 : listing.NameOf(a) < listing.NameOf(b);
        });
    return answer;
}

void Keep(std::unique_ptr<Listing> fresh)
{
    std::vector<std::unique_ptr<Listing>> gone;  // freed after the lock is let go
    Listings& listings = TheListings();
    std::lock_guard<std::mutex> lock(listings.mutex);
    auto drop = [&listings, &gone](size_t at) {
        listings.entries -= listings.kept[at]->entries.size();
        gone.push_back(std::move(listings.kept[at]));
        listings.kept.erase(listings.kept.begin() + static_cast<std::ptrdiff_t>(at));
    };
    for (size_t at = 0; at < listings.kept.size(); ++at)
        if (listings.kept[at]->pathHash == fresh->pathHash && listings.kept[at]->path == fresh->path) {
            drop(at);
            break;
        }
    while (!listings.kept.empty() &&
           (listings.kept.size() >= kKeptFolders || listings.entries + fresh->entries.size() > kKeptEntries)) {
        size_t oldest = 0;
        for (size_t at = 1; at < listings.kept.size(); ++at)
            if (listings.kept[at]->lastUse < listings.kept[oldest]->lastUse) oldest = at;
        drop(oldest);
    }
    fresh->lastUse = ++listings.uses;
    listings.entries += fresh->entries.size();
    listings.kept.push_back(std::move(fresh));
}

}  // namespace

ListedName FindInFolder(std::string_view folder, std::string_view name, bool wantFolder)
{
    const FoldedName wanted(name);
    const size_t hash = PathHash(folder);
    ListedName answer;
    struct stat status;
    switch (AnswerFromKeptListing(folder, hash, wanted.View(), name, wantFolder, answer, status)) {
    case KeptAnswer::Answered: return answer;
    case KeptAnswer::Stale: break;
    case KeptAnswer::None:
        if (int error = 0; !StatFolder(folder, status, error)) return NoFolder(error);
        break;
    }

    auto fresh = std::make_unique<Listing>();
    fresh->path.assign(folder);
    const long long before = ClockBeforeReading();
    answer = ReadFolder(fresh->path, wanted.View(), name, wantFolder, *fresh);
    if (!fresh->keep) return answer;
    fresh->pathHash = hash;
    fresh->stamp = FolderStamp(status);
    // The stat was taken before the clock reading: a change after it that the reading missed is
    // stamped after that reading less the margin, so it shows whenever the stat's times lay before.
    const long long limit = before - TrustMargin(status);
    fresh->trusted = Before(status.st_mtim, limit) && Before(status.st_ctim, limit);
    Keep(std::move(fresh));
    return answer;
}

bool FindInKeptListing(std::string_view folder, std::string_view name, bool wantFolder, ListedName& answer)
{
    const FoldedName wanted(name);
    struct stat status;
    answer = ListedName();
    return AnswerFromKeptListing(folder, PathHash(folder), wanted.View(), name, wantFolder, answer, status) ==
           KeptAnswer::Answered;
}

bool ListingLacksName(std::string_view linuxPath)
{
    const size_t slash = linuxPath.rfind('/');
    if (slash == std::string_view::npos || slash + 1 == linuxPath.size()) return false;
    const std::string_view folder = slash == 0 ? std::string_view("/") : linuxPath.substr(0, slash);
    const std::string_view name = linuxPath.substr(slash + 1);
    const FoldedName wanted(name);
    Listings& listings = TheListings();
    std::lock_guard<std::mutex> lock(listings.mutex);
    const Listing* kept = FindKept(listings, folder, PathHash(folder));
    if (kept == nullptr || !kept->authoritative) return false;
    const auto [first, last] = Matches(*kept, wanted.View());
    return std::none_of(first, last, [kept, name](const Entry& entry) { return kept->NameOf(entry) == name; });
}

void ForgetFolderListings()
{
    std::vector<std::unique_ptr<Listing>> gone;
    Listings& listings = TheListings();
    std::lock_guard<std::mutex> lock(listings.mutex);
    gone.swap(listings.kept);
    listings.entries = 0;
}

void FolderListingsOfModule(bool loaded)
{
    if (!loaded) ForgetFolderListings();
}

}  // namespace platform

long PlatformTest::KeptFolderListings()
{
    platform::Listings& listings = platform::TheListings();
    std::lock_guard<std::mutex> lock(listings.mutex);
    return static_cast<long>(listings.kept.size());
}

long PlatformTest::FolderReads() { return platform::g_reads.load(std::memory_order_relaxed); }

void PlatformTest::SetFolderListingClock(long long nanoseconds)
{
    platform::g_fixedClock.store(nanoseconds, std::memory_order_relaxed);
}

void PlatformTest::ForgetFolderListings() { platform::ForgetFolderListings(); }
