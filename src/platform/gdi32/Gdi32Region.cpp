// Rectangles and regions: the rectangle helpers, regions as bands of spans with the boolean
// combinations and clip regions of DCs (window regions: user32/User32Paint.cpp).
#include <algorithm>

#include "gdi32/Gdi32Internal.h"

using namespace platform;

namespace {

using Spans = std::vector<std::pair<LONG, LONG>>;

// Decides whether a strip or point belongs to the result from its membership in the two operands.
// RGN_DIFF is the one mode where the order of the operands matters. RGN_COPY is answered earlier,
// in RegionData::Combine, and any other value falls to the default, which keeps the first operand.
bool Keep(bool inA, bool inB, int mode)
{
    switch (mode) {
    case RGN_AND: return inA && inB;
    case RGN_OR: return inA || inB;
    case RGN_XOR: return inA != inB;
    case RGN_DIFF: return inA && !inB;
    default: return inA;
    }
}

// Spans are half-open: with {0, 10} the value 0 is inside and 10 is not, so two spans that touch
// never both claim the shared edge.
bool Covered(const Spans& spans, LONG x)
{
    for (const auto& s : spans)
        if (x >= s.first && x < s.second) return true;
    return false;
}

// Cuts the line at every edge of both operands and decides each strip as a whole. With a = {0,10}
// and b = {5,15} the strips are 0-5, 5-10 and 10-15: RGN_XOR keeps the outer two, RGN_OR keeps all
// three and joins them to {0,15}.
Spans CombineSpans(const Spans& a, const Spans& b, int mode)
{
    std::vector<LONG> xs;
    for (const auto& s : a) xs.push_back(s.first), xs.push_back(s.second);
    for (const auto& s : b) xs.push_back(s.first), xs.push_back(s.second);
    std::sort(xs.begin(), xs.end());
    // Without this, edges shared by both operands would give strips of zero width.
    xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
    Spans result;
    // Written as i + 1 < size because size - 1 would wrap around when both operands are empty.
    for (size_t i = 0; i + 1 < xs.size(); ++i) {
        // Testing the left edge is enough: no edge of either operand lies inside the strip, so
        // membership can't change before xs[i + 1].
        if (!Keep(Covered(a, xs[i]), Covered(b, xs[i]), mode)) continue;
        // Joining strips that touch keeps the spans in one minimal form, which the band merging in
        // Combine and operator== compare directly.
        if (!result.empty() && result.back().second == xs[i])
            result.back().second = xs[i + 1];
        else
            result.emplace_back(xs[i], xs[i + 1]);
    }
    return result;
}

// Returns a reference into the region, valid only while its bands stay unchanged. The shared empty
// list serves rows outside every band, so callers need no special case for gaps.
const Spans& SpansAt(const RegionData& r, LONG y)
{
    static const Spans empty;
    for (const auto& band : r.bands)
        if (y >= band.top && y < band.bottom) return band.spans;
    return empty;
}

// The result is null when the lookup finds no region. Callers take UserMutex first and hold it for
// as long as they use the pointer.
Region* RegionOf(HRGN region)
{
    return LookupGdi<Region>(region, GdiKind::Region);
}

} // namespace

namespace platform {

// An empty rectangle leaves the region without bands, the form that Kind reports as NULLREGION.
RegionData RegionData::FromRect(const RECT& rect)
{
    RegionData r;
    if (!RectEmpty(rect)) r.bands.push_back(Band{rect.top, rect.bottom, {{rect.left, rect.right}}});
    return r;
}

// Does for rows what CombineSpans does for columns. Squares 0-10 and 5-15 on both axes under
// RGN_OR give the cuts 0, 5, 10, 15 and three bands: rows 0-5 with {0,10}, rows 5-10 with {0,15}
// and rows 10-15 with {5,15}.
RegionData RegionData::Combine(const RegionData& a, const RegionData& b, int mode)
{
    if (mode == RGN_COPY) return a;
    std::vector<LONG> ys;
    for (const auto& band : a.bands) ys.push_back(band.top), ys.push_back(band.bottom);
    for (const auto& band : b.bands) ys.push_back(band.top), ys.push_back(band.bottom);
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
    RegionData result;
    for (size_t i = 0; i + 1 < ys.size(); ++i) {
        // The first row of the slice stands for all of it, since no band of either operand starts
        // or ends inside.
        Spans spans = CombineSpans(SpansAt(a, ys[i]), SpansAt(b, ys[i]), mode);
        if (spans.empty()) continue;
        // Rows that touch and have equal spans become one band, so the same area has the same
        // bands however it was put together. Kind and operator== depend on that.
        if (!result.bands.empty() && result.bands.back().bottom == ys[i] && result.bands.back().spans == spans)
            result.bands.back().bottom = ys[i + 1];
        else
            result.bands.push_back(Band{ys[i], ys[i + 1], std::move(spans)});
    }
    return result;
}

RECT RegionData::Bounds() const
{
    RECT box{0, 0, 0, 0};
    for (const auto& band : bands)
        for (const auto& s : band.spans) box = RectUnion(box, RECT{s.first, band.top, s.second, band.bottom});
    return box;
}

// Looks only at the shape of the lists: a plain rectangle counts as SIMPLEREGION because the
// builders merge it down to one band with one span.
int RegionData::Kind() const
{
    if (bands.empty()) return NULLREGION;
    return bands.size() == 1 && bands[0].spans.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

bool RegionData::Contains(LONG x, LONG y) const
{
    return Covered(SpansAt(*this, y), x);
}

// Moving every edge by the same amount keeps the bands sorted, apart and merged, so nothing has to
// be rebuilt.
void RegionData::Offset(LONG dx, LONG dy)
{
    for (auto& band : bands) {
        band.top += dy;
        band.bottom += dy;
        for (auto& s : band.spans) s.first += dx, s.second += dx;
    }
}

// Compares the stored bands, not the areas, which is sufficient as long as both sides are in
// merged form.
bool RegionData::operator==(const RegionData& other) const
{
    if (bands.size() != other.bands.size()) return false;
    for (size_t i = 0; i < bands.size(); ++i)
        if (bands[i].top != other.bands[i].top || bands[i].bottom != other.bands[i].bottom ||
            bands[i].spans != other.bands[i].spans)
            return false;
    return true;
}

bool DeleteRegionHandle(HRGN region)
{
    UserLock lock(UserMutex());
    GdiObject* o = LookupGdiObject(region, GdiKind::Region);
    if (o == nullptr) return false;
    // The selection count is cleared before removal is requested, so the object reaches
    // RemoveGdiObject with no selections recorded.
    o->selections = 0;
    return RemoveGdiObject(region);
}

} // namespace platform

// ---- Rectangles -----------------------------------------------------------------------------

BOOL SetRect(LPRECT rect, int left, int top, int right, int bottom)
{
    if (rect == nullptr) return FALSE;
    *rect = RECT{left, top, right, bottom};
    return TRUE;
}

BOOL SetRectEmpty(LPRECT rect)
{
    return SetRect(rect, 0, 0, 0, 0);
}

BOOL CopyRect(LPRECT dest, const RECT* source)
{
    if (dest == nullptr || source == nullptr) return FALSE;
    *dest = *source;
    return TRUE;
}

BOOL IsRectEmpty(const RECT* rect)
{
    // A null pointer counts as an empty rectangle here, whereas the helpers that write a rectangle
    // return FALSE for it.
    return rect == nullptr || RectEmpty(*rect) ? TRUE : FALSE;
}

// The right and bottom edges are outside, matching the half-open spans of regions.
BOOL PtInRect(const RECT* rect, POINT point)
{
    return rect != nullptr && point.x >= rect->left && point.x < rect->right && point.y >= rect->top &&
                   point.y < rect->bottom
               ? TRUE
               : FALSE;
}

BOOL OffsetRect(LPRECT rect, int dx, int dy)
{
    if (rect == nullptr) return FALSE;
    rect->left += dx;
    rect->right += dx;
    rect->top += dy;
    rect->bottom += dy;
    return TRUE;
}

// Each edge moves, so the width changes by twice dx. Negative amounts shrink and can carry the
// edges past each other: 0-10 with dx = -6 becomes left 6, right 4.
BOOL InflateRect(LPRECT rect, int dx, int dy)
{
    if (rect == nullptr) return FALSE;
    rect->left -= dx;
    rect->right += dx;
    rect->top -= dy;
    rect->bottom += dy;
    return TRUE;
}

BOOL IntersectRect(LPRECT dest, const RECT* a, const RECT* b)
{
    if (dest == nullptr || a == nullptr || b == nullptr) return FALSE;
    *dest = RectIntersect(*a, *b);
    return RectEmpty(*dest) ? FALSE : TRUE;
}

BOOL UnionRect(LPRECT dest, const RECT* a, const RECT* b)
{
    if (dest == nullptr || a == nullptr || b == nullptr) return FALSE;
    *dest = RectUnion(*a, *b);
    // An empty union is stored as all zeros, whatever edges RectUnion produced.
    if (RectEmpty(*dest)) *dest = RECT{0, 0, 0, 0};
    return RectEmpty(*dest) ? FALSE : TRUE;
}

// Compares edges, not areas: two empty rectangles with different coordinates are unequal, and so
// are two null pointers.
BOOL EqualRect(const RECT* a, const RECT* b)
{
    return a != nullptr && b != nullptr && a->left == b->left && a->top == b->top && a->right == b->right &&
                   a->bottom == b->bottom
               ? TRUE
               : FALSE;
}

// ---- Regions --------------------------------------------------------------------------------

HRGN CreateRectRgn(int left, int top, int right, int bottom)
{
    auto r = std::make_unique<Region>();
    // The corners may come in any order; they are sorted first, because a rectangle with left
    // beyond right would otherwise be taken for an empty one.
    r->data = RegionData::FromRect(RECT{std::min(left, right), std::min(top, bottom), std::max(left, right),
                                        std::max(top, bottom)});
    return static_cast<HRGN>(InsertGdiObject(std::move(r)));
}

HRGN CreateRectRgnIndirect(const RECT* rect)
{
    if (rect == nullptr) return nullptr;
    return CreateRectRgn(rect->left, rect->top, rect->right, rect->bottom);
}

namespace {

// Rectangles already in rows (each row's rectangles share top and bottom, sorted by left and
// apart, rows sorted and apart) become bands directly; false for any other order.
bool BandsFromRows(const RECT* rects, size_t count, RegionData& out)
{
    RegionData r;
    for (size_t i = 0; i < count; ++i) {
        const RECT& rect = rects[i];
        if (RectEmpty(rect)) continue;
        if (!r.bands.empty() && r.bands.back().top == rect.top) {
            auto& band = r.bands.back();
            // A rectangle in the same row must have the same bottom and start at or after the end
            // of the last span. An overlap or a step back to the left ends the fast path.
            if (band.bottom != rect.bottom || rect.left < band.spans.back().second) return false;
            if (rect.left == band.spans.back().second)
                band.spans.back().second = rect.right;
            else
                band.spans.emplace_back(rect.left, rect.right);
            continue;
        }
        // Catches rows that overlap the previous one as well as rows that go back up.
        if (!r.bands.empty() && rect.top < r.bands.back().bottom) return false;
        r.bands.push_back(RegionData::Band{rect.top, rect.bottom, {{rect.left, rect.right}}});
    }
    // Touching rows with the same spans are one band.
    RegionData merged;
    for (auto& band : r.bands) {
        if (!merged.bands.empty() && merged.bands.back().bottom == band.top && merged.bands.back().spans == band.spans)
            merged.bands.back().bottom = band.bottom;
        else
            merged.bands.push_back(std::move(band));
    }
    // Assigned only on success, so a false result leaves the caller's region as it was.
    out = std::move(merged);
    return true;
}

} // namespace

HRGN ExtCreateRegion(const XFORM* transform, DWORD count, const RGNDATA* data)
{
    if (transform != nullptr || data == nullptr || count < sizeof(RGNDATAHEADER) ||
        data->rdh.dwSize < sizeof(RGNDATAHEADER) || data->rdh.iType != RDH_RECTANGLES ||
        (count - data->rdh.dwSize) / sizeof(RECT) < data->rdh.nCount) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const auto* rects = reinterpret_cast<const RECT*>(reinterpret_cast<const char*>(data) + data->rdh.dwSize);
    std::vector<RECT> normal(rects, rects + data->rdh.nCount);
    // The copy is put in order edge by edge, since both paths below expect left <= right and top
    // <= bottom.
    for (RECT& rect : normal)
        rect = RECT{std::min(rect.left, rect.right), std::min(rect.top, rect.bottom), std::max(rect.left, rect.right),
                    std::max(rect.top, rect.bottom)};
    auto region = std::make_unique<Region>();
    // Rectangles in row order are turned into bands in one pass. Any other order is combined one
    // at a time, which gives the same merged form but walks the whole growing region again for
    // each rectangle.
    if (!BandsFromRows(normal.data(), normal.size(), region->data)) {
        RegionData all;
        for (const RECT& rect : normal) all = RegionData::Combine(all, RegionData::FromRect(rect), RGN_OR);
        region->data = std::move(all);
    }
    return static_cast<HRGN>(InsertGdiObject(std::move(region)));
}

int CombineRgn(HRGN dest, HRGN a, HRGN b, int mode)
{
    UserLock lock(UserMutex());
    Region* d = RegionOf(dest);
    Region* ra = RegionOf(a);
    // RGN_COPY ignores b, so a stands in for it and a null b passes the check below.
    Region* rb = mode == RGN_COPY ? ra : RegionOf(b);
    if (d == nullptr || ra == nullptr || rb == nullptr || mode < RGN_AND || mode > RGN_COPY) return ERROR;
    // The result is built completely before it is assigned, so dest may be the same region as a or
    // b.
    d->data = RegionData::Combine(ra->data, rb->data, mode);
    return d->data.Kind();
}

int OffsetRgn(HRGN region, int dx, int dy)
{
    UserLock lock(UserMutex());
    Region* r = RegionOf(region);
    if (r == nullptr) return ERROR;
    r->data.Offset(dx, dy);
    return r->data.Kind();
}

int GetRgnBox(HRGN region, LPRECT rect)
{
    UserLock lock(UserMutex());
    Region* r = RegionOf(region);
    if (r == nullptr || rect == nullptr) return ERROR;
    *rect = r->data.Bounds();
    return r->data.Kind();
}

BOOL PtInRegion(HRGN region, int x, int y)
{
    UserLock lock(UserMutex());
    Region* r = RegionOf(region);
    return r != nullptr && r->data.Contains(x, y) ? TRUE : FALSE;
}

BOOL EqualRgn(HRGN a, HRGN b)
{
    UserLock lock(UserMutex());
    Region* ra = RegionOf(a);
    Region* rb = RegionOf(b);
    // ERROR has the value 0, so callers see a bad handle as FALSE.
    if (ra == nullptr || rb == nullptr) return static_cast<BOOL>(ERROR);
    return ra->data == rb->data ? TRUE : FALSE;
}

// Replaces the contents in place: the handle stays valid and the old shape is dropped.
BOOL SetRectRgn(HRGN region, int left, int top, int right, int bottom)
{
    UserLock lock(UserMutex());
    Region* r = RegionOf(region);
    if (r == nullptr) return FALSE;
    r->data = RegionData::FromRect(RECT{std::min(left, right), std::min(top, bottom), std::max(left, right),
                                        std::max(top, bottom)});
    return TRUE;
}

int SelectClipRgn(HDC dc, HRGN region)
{
    UserLock lock(UserMutex());
    auto* d = LookupGdi<DeviceContext>(dc, GdiKind::Dc);
    if (d == nullptr) return ERROR;
    // No region means no clipping, which differs from selecting an empty region: that sets clipped
    // with no bands, so no point lies inside the clip.
    if (region == nullptr) {
        d->state.clipped = false;
        d->state.clip = RegionData{};
        return SIMPLEREGION;
    }
    Region* r = RegionOf(region);
    if (r == nullptr) return ERROR;
    d->state.clipped = true;
    d->state.clip = r->data;  // the DC keeps a copy
    return r->data.Kind();
}
