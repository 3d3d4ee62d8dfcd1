// What every object of the Direct3D 9 layer shares: references and bindings, the device's
// registry, private data.
#include <cstring>

#include "d3d9/D3D9Internal.h"

namespace platform::d3d9 {

const char* KindName(Kind kind)
{
    switch (kind) {
    case Kind::Texture: return "Texture";
    case Kind::CubeTexture: return "CubeTexture";
    case Kind::VolumeTexture: return "VolumeTexture";
    case Kind::Surface: return "Surface";
    case Kind::VertexBuffer: return "VertexBuffer";
    case Kind::IndexBuffer: return "IndexBuffer";
    case Kind::VertexDeclaration: return "VertexDeclaration";
    case Kind::VertexShader: return "VertexShader";
    case Kind::PixelShader: return "PixelShader";
    case Kind::SwapChain: return "SwapChain";
    case Kind::Query: return "Query";
    case Kind::StateBlock: return "StateBlock";
    case Kind::Count: break;
    }
    // Reached for Kind::Count and for values outside the enumeration. The switch has no default
    // label, so a compiler can warn when a new kind lacks a name.
    return "";
}

ObjectCore::ObjectCore(Device& device, Kind kind, ObjectCore* container, bool implicit)
    : device_(&device), kind_(kind), container_(container), implicit_(implicit)
{
    // A standalone object keeps its device alive while the program holds it.
    if (container_ == nullptr && !implicit_) device_->AddRef();
}

void ObjectCore::Enrol()
{
    // The flag makes repeated calls harmless: the device gets one Register per enrolment, and
    // Withdraw undoes only an enrolment that took place.
    if (enrolled_) return;
    enrolled_ = true;
    device_->Register(this);
}

void ObjectCore::Withdraw()
{
    if (!enrolled_) return;
    enrolled_ = false;
    device_->Unregister(this);
}

ULONG ObjectCore::AddRefCore()
{
    // A contained object has no count of its own in use. The call climbs to the outermost
    // container, so a reference to a part keeps the whole alive.
    if (container_ != nullptr) return container_->AddRefCore();
    if (implicit_) return device_->AddRef();
    const ULONG count = ++references_;
    // Handed out again while only the device's bindings held it (GetTexture ...).
    if (count == 1) device_->AddRef();
    return count;
}

ULONG ObjectCore::ReleaseCore()
{
    if (container_ != nullptr) return container_->ReleaseCore();
    if (implicit_) return device_->Release();
    ULONG expected = references_.load();
    // A failed exchange reloads expected, so the zero test runs again on the fresh value and the
    // count can't wrap below zero.
    do {
        if (expected == 0) return 0;  // a release too many: refused
    } while (!references_.compare_exchange_weak(expected, expected - 1));
    const ULONG left = expected - 1;
    if (left == 0) {
        // Copied first because delete this ends the member's life. The device reference is given
        // back last, after the object is gone.
        Device* device = device_;
        // With bindings left, the object outlives its last reference, and Unbind deletes it later.
        if (binds_ == 0) delete this;
        device->Release();
    }
    return left;
}

// Bindings are a second count beside the references. They keep the object alive but take no
// reference on the device.
void ObjectCore::Bind()
{
    if (container_ != nullptr) return container_->Bind();
    if (implicit_) return;
    ++binds_;
}

void ObjectCore::Unbind()
{
    if (container_ != nullptr) return container_->Unbind();
    if (implicit_) return;
    if (binds_ == 0) return;
    // Both counts must be zero: with one reference and one binding, ReleaseCore leaves the object
    // in place and this line then deletes it.
    if (--binds_ == 0 && references_ == 0) delete this;
}

HRESULT ObjectCore::OwnerInterface(IDirect3DDevice9** device)
{
    if (device == nullptr) return D3DERR_INVALIDCALL;
    // The caller owns this reference and must release it.
    device_->AddRef();
    *device = device_;
    return D3D_OK;
}

HRESULT PrivateData::Set(REFGUID guid, const void* data, DWORD size, DWORD flags)
{
    if (flags != 0 || (data == nullptr && size != 0)) return D3DERR_INVALIDCALL;  // no interface data
    // Replaces an earlier value, so a GUID has at most one entry. Finding none is no error here.
    Free(guid);
    const auto* bytes = static_cast<const uint8_t*>(data);
    entries.emplace_back(guid, std::vector<uint8_t>(bytes, bytes + size));
    return D3D_OK;
}

HRESULT PrivateData::Get(REFGUID guid, void* data, DWORD* size) const
{
    if (size == nullptr) return D3DERR_INVALIDCALL;
    for (const auto& entry : entries) {
        if (!IsEqualGUID(entry.first, guid)) continue;
        const DWORD needed = static_cast<DWORD>(entry.second.size());
        if (data == nullptr) {
            *size = needed;
            return D3D_OK;
        }
        // With 16 bytes stored and *size at 8, nothing is copied and *size becomes 16.
        if (*size < needed) {
            *size = needed;
            return D3DERR_MOREDATA;
        }
        if (needed != 0) std::memcpy(data, entry.second.data(), needed);
        *size = needed;
        return D3D_OK;
    }
    return D3DERR_NOTFOUND;
}

HRESULT PrivateData::Free(REFGUID guid)
{
    for (auto it = entries.begin(); it != entries.end(); ++it)
        if (IsEqualGUID(it->first, guid)) {
            // Erasing invalidates the iterator, so the loop must end here.
            entries.erase(it);
            return D3D_OK;
        }
    return D3DERR_NOTFOUND;
}

} // namespace platform::d3d9
