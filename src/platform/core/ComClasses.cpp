// The registry of the layer's COM classes.
#include "core/ComClasses.h"

#include <mutex>
#include <vector>

namespace {

struct ComClass {
    CLSID id;
    platform::ComFactory factory;
};

std::mutex& ComMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Made on first use: components register their classes from their own static initialisers.
std::vector<ComClass>& ComClasses()
{
    static std::vector<ComClass> classes;
    return classes;
}

} // namespace

namespace platform {

bool RegisterComClass(REFCLSID classId, ComFactory factory)
{
    std::lock_guard<std::mutex> lock(ComMutex());
    for (const ComClass& c : ComClasses())
        if (IsEqualGUID(c.id, classId)) return false;
    ComClasses().push_back(ComClass{classId, factory});
    return true;
}

void UnregisterComClass(REFCLSID classId)
{
    std::lock_guard<std::mutex> lock(ComMutex());
    std::erase_if(ComClasses(), [&](const ComClass& c) { return IsEqualGUID(c.id, classId); });
}

ComFactory FindComClass(REFCLSID classId)
{
    std::lock_guard<std::mutex> lock(ComMutex());
    for (const ComClass& c : ComClasses())
        if (IsEqualGUID(c.id, classId)) return c.factory;
    return nullptr;
}

} // namespace platform
