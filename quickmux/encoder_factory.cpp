/*
 * Puts the program's own settings into an H.264 encoder that the sink writer creates by itself.
 * Register announces the factory to Media Foundation for this process; when an encoder is wanted,
 * the platform calls CreateInstance, which activates a system encoder, sets its codec properties
 * through ICodecAPI and returns the requested interface. The settings are read through a borrowed
 * pointer at each of these calls, so they must outlive the factory and stay unchanged between
 * Register and CreateInstance.
 */
#include "quickmux/encoder_factory.h"
#include "quickmux/quickmux.h"

#include <codecapi.h>
#include <mfapi.h>
#include <mfidl.h>
#include <mftransform.h>
#include <strmif.h>

namespace {

// Raised by each live factory and by LockServer(TRUE), hence changed only with interlocked calls.
volatile LONG moduleLocks = 0;

// Codec properties, in the order they are set.
constexpr GUID kRateControlMode = {
    0x1c0608e9, 0x370c, 0x4710, {0x8a, 0x58, 0xcb, 0x61, 0x81, 0xc4, 0x24, 0x23}};
constexpr GUID kQuality = {
    0xfcbf57a3, 0x7ea5, 0x4b0c, {0x96, 0x44, 0x69, 0xb4, 0x0c, 0x39, 0xc3, 0x91}};
constexpr GUID kAdaptiveMode = {
    0x4419b185, 0xda1f, 0x4f53, {0xbc, 0x76, 0x09, 0x7d, 0x0c, 0x1e, 0xfb, 0x1e}};
constexpr GUID kCabacEnable = {
    0xee6cad62, 0xd305, 0x4248, {0xa5, 0x0e, 0xe1, 0xb2, 0x55, 0xf7, 0xca, 0xf8}};
constexpr GUID kBPictureCount = {
    0x8d390aac, 0xdc5c, 0x4200, {0xb5, 0x7f, 0x81, 0x4d, 0x04, 0xba, 0xba, 0xb2}};

// The result of SetValue is dropped on purpose of carrying on: a property the encoder refuses does
// not stop the ones after it.
void setUint(ICodecAPI *api, const GUID &property, uint32_t value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_UI4;
    v.ulVal = value;
    api->SetValue(&property, &v);
}

void configure(ICodecAPI *api, const EncodeSettings &s) {
    setUint(api, kRateControlMode, static_cast<uint32_t>(s.rate_control));
    setUint(api, kQuality, static_cast<uint32_t>(s.quality));
    setUint(api, kAdaptiveMode, 0);
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BOOL;
    // VARIANT_TRUE is -1, all 16 bits set: a cabac of -1 is masked to 0xffff and becomes -1 again
    // as a VARIANT_BOOL.
    v.boolVal = static_cast<VARIANT_BOOL>(s.cabac & 0xffff);
    api->SetValue(&kCabacEnable, &v);
    setUint(api, kBPictureCount, static_cast<uint32_t>(s.b_frames));
}

} // namespace

LONG quickmuxModuleLocks() {
    return moduleLocks;
}

// The reference count starts at 0, so the creator must call AddRef before handing the object to
// anyone.
CConfiguredH264::CConfiguredH264(const EncodeSettings *settings) : settings_(settings) {
    InterlockedIncrement(&moduleLocks);
}

CConfiguredH264::~CConfiguredH264() {
    // The platform may call back into us while we unregister; keep the count away from 0.
    refs_ = 0x40000000;
    // Has work to do only if Unregister was not called or failed.
    if (registered_ && SUCCEEDED(MFTUnregisterLocal(this))) registered_ = false;
    InterlockedDecrement(&moduleLocks);
}

HRESULT STDMETHODCALLTYPE CConfiguredH264::QueryInterface(REFIID iid, void **out) {
    if (!out) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
        *out = static_cast<IClassFactory *>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE CConfiguredH264::AddRef() {
    return static_cast<ULONG>(InterlockedIncrement(&refs_));
}

ULONG STDMETHODCALLTYPE CConfiguredH264::Release() {
    LONG left = InterlockedDecrement(&refs_);
    if (left == 0) delete this;
    // Uses the local copy, as the object may be gone by now.
    return static_cast<ULONG>(left);
}

HRESULT STDMETHODCALLTYPE CConfiguredH264::LockServer(BOOL lock) {
    if (lock)
        InterlockedIncrement(&moduleLocks);
    else
        InterlockedDecrement(&moduleLocks);
    return S_OK;
}

HRESULT CConfiguredH264::Register() {
    // The input subtype has to agree with the one setupVideo gives the sink writer; both follow
    // yuy2_input.
    MFT_REGISTER_TYPE_INFO input = {MFMediaType_Video, settings_->yuy2_input ? MFVideoFormat_YUY2
                                                                             : MFVideoFormat_RGB24};
    MFT_REGISTER_TYPE_INFO output = {MFMediaType_Video, MFVideoFormat_H264};
    HRESULT hr = MFTRegisterLocal(this, MFT_CATEGORY_VIDEO_ENCODER, L"Configured H264", 0, 1,
                                  &input, 1, &output);
    if (SUCCEEDED(hr)) registered_ = true;
    return hr;
}

HRESULT CConfiguredH264::Unregister() {
    HRESULT hr = MFTUnregisterLocal(this);
    if (SUCCEEDED(hr)) registered_ = false;
    return hr;
}

HRESULT STDMETHODCALLTYPE CConfiguredH264::CreateInstance(IUnknown *outer, REFIID iid, void **out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // No aggregation: an outer object is tolerated only when it asks for IUnknown.
    if (outer && !IsEqualIID(iid, IID_IUnknown)) return E_NOINTERFACE;

    MFT_REGISTER_TYPE_INFO output = {MFMediaType_Video, MFVideoFormat_H264};
    // Locally registered transforms are listed only with MFT_ENUM_FLAG_LOCALMFT. Leaving it out
    // keeps this factory from finding itself.
    UINT32 flags = MFT_ENUM_FLAG_SORTANDFILTER |
                   (settings_->hardware ? MFT_ENUM_FLAG_HARDWARE : MFT_ENUM_FLAG_SYNCMFT);
    IMFActivate **found = nullptr;
    UINT32 count = 0;
    HRESULT hr = MFTEnumEx(MFT_CATEGORY_VIDEO_ENCODER, flags, nullptr, &output, &found, &count);
    IMFTransform *encoder = nullptr;
    // The list is sorted by preference, so only its first entry is tried.
    if (SUCCEEDED(hr) && found && count > 0)
        hr = found[0]->ActivateObject(IID_IMFTransform, reinterpret_cast<void **>(&encoder));
    // The caller owns the array and every activation object in it. The activated encoder has its
    // own reference and survives this.
    if (found) {
        for (UINT32 i = 0; i < count; ++i)
            if (found[i]) found[i]->Release();
        CoTaskMemFree(found);
    }
    if (FAILED(hr) || count == 0 || !encoder) return E_NOINTERFACE;

    ICodecAPI *api = nullptr;
    HRESULT apiResult = encoder->QueryInterface(IID_ICodecAPI, reinterpret_cast<void **>(&api));
    if (SUCCEEDED(apiResult) && api) {
        configure(api, *settings_);
        api->Release();
    } else {
        // Still an H.264 encoder, only with its own defaults.
        debugLine(FAILED(apiResult) ? apiResult : E_NOINTERFACE);
    }
    // The caller's pointer gets its own reference, so dropping ours destroys the encoder only if
    // the requested interface is not there.
    hr = encoder->QueryInterface(iid, out);
    encoder->Release();
    return hr;
}
