#include "quickmux/tests/media_fakes.h"
#include "sim/host/import_patch.h"

#include <codecapi.h>
#include <mftransform.h>
#include <strmif.h>

#include <cstdio>
#include <cstring>
#include <type_traits>

namespace {

// Holds both directions of the traffic: the log the fakes write and the failures or counts a test
// sets in advance. The fakes touch it without a lock.
Recording g_rec;

// Holds a pointer to the GUID, so entries must refer to GUIDs that live as long as the table.
struct NamedGuid {
    const GUID *guid;
    const char *name;
};

// The GUIDs the tests read back by name; codec properties spelled out from their values.
const GUID kRateControlMode = {
    0x1c0608e9, 0x370c, 0x4710, {0x8a, 0x58, 0xcb, 0x61, 0x81, 0xc4, 0x24, 0x23}};
const GUID kQuality = {
    0xfcbf57a3, 0x7ea5, 0x4b0c, {0x96, 0x44, 0x69, 0xb4, 0x0c, 0x39, 0xc3, 0x91}};
const GUID kAdaptiveMode = {
    0x4419b185, 0xda1f, 0x4f53, {0xbc, 0x76, 0x09, 0x7d, 0x0c, 0x1e, 0xfb, 0x1e}};
const GUID kCabacEnable = {
    0xee6cad62, 0xd305, 0x4248, {0xa5, 0x0e, 0xe1, 0xb2, 0x55, 0xf7, 0xca, 0xf8}};
const GUID kBPictureCount = {
    0x8d390aac, 0xdc5c, 0x4200, {0xb5, 0x7f, 0x81, 0x4d, 0x04, 0xba, 0xba, 0xb2}};

// guidName searches this from the top. A GUID that is not listed is still recorded, but under its
// braced hex form, so a test that wants to look up a new attribute by name needs an entry here.
const NamedGuid kNames[] = {
    {&MF_MT_MAJOR_TYPE, "MF_MT_MAJOR_TYPE"},
    {&MF_MT_SUBTYPE, "MF_MT_SUBTYPE"},
    {&MF_MT_MPEG2_PROFILE, "MF_MT_MPEG2_PROFILE"},
    {&MF_MT_INTERLACE_MODE, "MF_MT_INTERLACE_MODE"},
    {&MF_MT_AVG_BITRATE, "MF_MT_AVG_BITRATE"},
    {&MF_MT_FRAME_SIZE, "MF_MT_FRAME_SIZE"},
    {&MF_MT_FRAME_RATE, "MF_MT_FRAME_RATE"},
    {&MF_MT_PIXEL_ASPECT_RATIO, "MF_MT_PIXEL_ASPECT_RATIO"},
    {&MF_MT_AAC_AUDIO_PROFILE_LEVEL_INDICATION, "MF_MT_AAC_AUDIO_PROFILE_LEVEL_INDICATION"},
    {&MF_MT_AUDIO_BITS_PER_SAMPLE, "MF_MT_AUDIO_BITS_PER_SAMPLE"},
    {&MF_MT_AUDIO_SAMPLES_PER_SECOND, "MF_MT_AUDIO_SAMPLES_PER_SECOND"},
    {&MF_MT_AUDIO_NUM_CHANNELS, "MF_MT_AUDIO_NUM_CHANNELS"},
    {&MF_MT_AUDIO_BLOCK_ALIGNMENT, "MF_MT_AUDIO_BLOCK_ALIGNMENT"},
    {&MF_MT_AUDIO_AVG_BYTES_PER_SECOND, "MF_MT_AUDIO_AVG_BYTES_PER_SECOND"},
    {&MF_TRANSCODE_CONTAINERTYPE, "MF_TRANSCODE_CONTAINERTYPE"},
    {&MF_READWRITE_ENABLE_HARDWARE_TRANSFORMS, "MF_READWRITE_ENABLE_HARDWARE_TRANSFORMS"},
    {&MFTranscodeContainerType_MPEG4, "MFTranscodeContainerType_MPEG4"},
    {&MFMediaType_Video, "MFMediaType_Video"},
    {&MFMediaType_Audio, "MFMediaType_Audio"},
    {&MFVideoFormat_H264, "MFVideoFormat_H264"},
    {&MFVideoFormat_YUY2, "MFVideoFormat_YUY2"},
    {&MFVideoFormat_RGB24, "MFVideoFormat_RGB24"},
    {&MFAudioFormat_AAC, "MFAudioFormat_AAC"},
    {&MFAudioFormat_PCM, "MFAudioFormat_PCM"},
    {&MFT_CATEGORY_VIDEO_ENCODER, "MFT_CATEGORY_VIDEO_ENCODER"},
    {&IID_IUnknown, "IID_IUnknown"},
    {&IID_IMFTransform, "IID_IMFTransform"},
    {&kRateControlMode, "CODECAPI_AVEncCommonRateControlMode"},
    {&kQuality, "CODECAPI_AVEncCommonQuality"},
    {&kAdaptiveMode, "CODECAPI_AVEncAdaptiveMode"},
    {&kCabacEnable, "CODECAPI_AVEncH264CABACEnable"},
    {&kBPictureCount, "CODECAPI_AVEncMPVDefaultBPictureCount"},
};

// Passing -1 makes the returned length include the terminator, hence n - 1 below. Text that needs
// more than 1024 bytes with its terminator makes the conversion return 0 and comes out as an empty
// string.
std::string utf8(const wchar_t *w) {
    char buf[1024];
    int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, buf, sizeof buf, nullptr, nullptr);
    return n > 0 ? std::string(buf, n - 1) : std::string();
}

// ---- the recording encoder ------------------------------------------------------------
class RecordingEncoder : public IMFTransform, public ICodecAPI {
  public:
    // The object starts with one reference, which belongs to whoever created it; ActivateObject
    // gives that one up after its QueryInterface.
    RecordingEncoder() { ++g_rec.encodersCreated; }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **out) override {
        // Both bases derive from IUnknown, so a cast has to name one of them. IUnknown is answered
        // through the IMFTransform side, which gives callers the same identity pointer each time,
        // as COM requires.
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IMFTransform)) {
            *out = static_cast<IMFTransform *>(this);
        } else if (IsEqualIID(iid, IID_ICodecAPI) && g_rec.encoderHasCodecApi) {
            *out = static_cast<ICodecAPI *>(this);
        } else {
            *out = nullptr;
            // With encoderHasCodecApi off, a request for ICodecAPI ends here too, which lets a
            // test play an encoder that cannot be configured.
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&refs_); }
    ULONG STDMETHODCALLTYPE Release() override {
        // The count is kept in a local because the member is gone once delete has run.
        LONG n = InterlockedDecrement(&refs_);
        if (n == 0) delete this;
        return n;
    }
    // ICodecAPI: only SetValue matters here.
    HRESULT STDMETHODCALLTYPE SetValue(const GUID *api, VARIANT *v) override {
        // A VT_BOOL fills just 16 bits of the variant, so the rest must not be read. The unsigned
        // cast stops sign extension: VARIANT_TRUE, which is -1, is recorded as 65535. Other types
        // are read as a 32-bit value, which fits VT_UI4.
        uint32_t value = v->vt == VT_BOOL ? static_cast<unsigned short>(v->boolVal) : v->ulVal;
        // The variant type is stored beside the value, so a test can tell a boolean from a number
        // that has the same bits.
        g_rec.codecSettings.push_back({guidName(*api), v->vt, value});
        return S_OK;
    }
    // This and IsModifiable say yes to any property, so a caller that asks first still goes on to
    // SetValue and gets recorded.
    HRESULT STDMETHODCALLTYPE IsSupported(const GUID *) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE IsModifiable(const GUID *) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetParameterRange(const GUID *, VARIANT *, VARIANT *,
                                                VARIANT *) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetParameterValues(const GUID *, VARIANT **, ULONG *) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetDefaultValue(const GUID *, VARIANT *) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetValue(const GUID *, VARIANT *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RegisterForEvent(const GUID *, LONG_PTR) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE UnregisterForEvent(const GUID *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetAllDefaults() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetValueWithNotify(const GUID *, VARIANT *, GUID **,
                                                 ULONG *) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetAllDefaultsWithNotify(GUID **, ULONG *) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetAllSettings(IStream *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetAllSettings(IStream *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetAllSettingsWithNotify(IStream *, GUID **, ULONG *) override {
        return E_NOTIMPL;
    }
    // IMFTransform: never driven by the recording writer.
    HRESULT STDMETHODCALLTYPE GetStreamLimits(DWORD *, DWORD *, DWORD *, DWORD *) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetStreamCount(DWORD *, DWORD *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetStreamIDs(DWORD, DWORD *, DWORD, DWORD *) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetInputStreamInfo(DWORD, MFT_INPUT_STREAM_INFO *) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetOutputStreamInfo(DWORD, MFT_OUTPUT_STREAM_INFO *) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetAttributes(IMFAttributes **) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetInputStreamAttributes(DWORD, IMFAttributes **) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetOutputStreamAttributes(DWORD, IMFAttributes **) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE DeleteInputStream(DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE AddInputStreams(DWORD, DWORD *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetInputAvailableType(DWORD, DWORD, IMFMediaType **) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetOutputAvailableType(DWORD, DWORD, IMFMediaType **) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetInputType(DWORD, IMFMediaType *, DWORD) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetOutputType(DWORD, IMFMediaType *, DWORD) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetInputCurrentType(DWORD, IMFMediaType **) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetOutputCurrentType(DWORD, IMFMediaType **) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetInputStatus(DWORD, DWORD *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetOutputStatus(DWORD *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetOutputBounds(LONGLONG, LONGLONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ProcessEvent(DWORD, IMFMediaEvent *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ProcessMessage(MFT_MESSAGE_TYPE, ULONG_PTR) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE ProcessInput(DWORD, IMFSample *, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ProcessOutput(DWORD, DWORD, MFT_OUTPUT_DATA_BUFFER *,
                                            DWORD *) override {
        return E_NOTIMPL;
    }

  private:
    // Being private, the destructor can be reached only through Release; a stack object or a
    // delete from outside does not compile.
    virtual ~RecordingEncoder() = default;
    LONG refs_ = 1;
};

// ---- activation object of the encoder, as MFTEnumEx hands it out ----------------------
class EncoderActivate : public IMFActivate {
  public:
    // A real attribute store does the work behind the IMFAttributes half of this class. The 1 is
    // just its initial size, and the store grows when more is set.
    EncoderActivate() {
        MFCreateAttributes(&attrs_, 1);
        // This is the name a caller gets when it asks the activation object for its friendly name.
        attrs_->SetString(MFT_FRIENDLY_NAME_Attribute, L"Recording H.264 encoder");
        // Paired with activatesReleased: when the two counts differ after a job, an activation
        // object was not released.
        ++g_rec.activatesCreated;
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **out) override {
        // IMFActivate derives from IMFAttributes, and that from IUnknown, so one pointer answers
        // for all three.
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IMFAttributes) ||
            IsEqualIID(iid, IID_IMFActivate)) {
            *out = static_cast<IMFActivate *>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&refs_); }
    ULONG STDMETHODCALLTYPE Release() override {
        LONG n = InterlockedDecrement(&refs_);
        if (n == 0) {
            // Counted on the last reference only, so an extra AddRef left open by a caller shows
            // up as a missing release.
            ++g_rec.activatesReleased;
            attrs_->Release();
            delete this;
        }
        return n;
    }
    HRESULT STDMETHODCALLTYPE ActivateObject(REFIID iid, void **out) override {
        // Logged before the scripted result is looked at, so failed activations appear as well.
        g_rec.activations.push_back(guidName(iid));
        // Returns before anything is created, so encodersCreated does not move for a scripted
        // failure.
        if (FAILED(g_rec.activateResult)) return g_rec.activateResult;
        auto *encoder = new RecordingEncoder;
        // The new encoder holds one reference and this adds the caller's. The Release below drops
        // the first, so the caller ends up as sole owner; if the interface is refused, that same
        // Release destroys the encoder.
        HRESULT hr = encoder->QueryInterface(iid, out);
        encoder->Release();
        return hr;
    }
    HRESULT STDMETHODCALLTYPE ShutdownObject() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE DetachObject() override { return S_OK; }

// Defines one method that passes its call on to attrs_. Both lists come with their own parentheses
// and are pasted whole, so the commas inside them do not split the macro's arguments: GetCount
// with (UINT32 * n) and (n) returns attrs_->GetCount (n).
#define FORWARD(name, params, args)                                                                \
    HRESULT STDMETHODCALLTYPE name params override {                                               \
        return attrs_->name args;                                                                  \
    }
    // Each attribute method of the interface needs a line here, since one left out would stay pure
    // virtual and the class could not be created.
    FORWARD(GetItem, (REFGUID k, PROPVARIANT *v), (k, v))
    FORWARD(GetItemType, (REFGUID k, MF_ATTRIBUTE_TYPE *t), (k, t))
    FORWARD(CompareItem, (REFGUID k, REFPROPVARIANT v, WINBOOL *r), (k, v, r))
    FORWARD(Compare, (IMFAttributes * a, MF_ATTRIBUTES_MATCH_TYPE m, WINBOOL *r), (a, m, r))
    FORWARD(GetUINT32, (REFGUID k, UINT32 *v), (k, v))
    FORWARD(GetUINT64, (REFGUID k, UINT64 *v), (k, v))
    FORWARD(GetDouble, (REFGUID k, double *v), (k, v))
    FORWARD(GetGUID, (REFGUID k, GUID *v), (k, v))
    FORWARD(GetStringLength, (REFGUID k, UINT32 *n), (k, n))
    FORWARD(GetString, (REFGUID k, LPWSTR s, UINT32 c, UINT32 *n), (k, s, c, n))
    FORWARD(GetAllocatedString, (REFGUID k, LPWSTR *s, UINT32 *n), (k, s, n))
    FORWARD(GetBlobSize, (REFGUID k, UINT32 *n), (k, n))
    FORWARD(GetBlob, (REFGUID k, UINT8 *b, UINT32 c, UINT32 *n), (k, b, c, n))
    FORWARD(GetAllocatedBlob, (REFGUID k, UINT8 **b, UINT32 *n), (k, b, n))
    FORWARD(GetUnknown, (REFGUID k, REFIID i, LPVOID *p), (k, i, p))
    FORWARD(SetItem, (REFGUID k, REFPROPVARIANT v), (k, v))
    FORWARD(DeleteItem, (REFGUID k), (k))
    FORWARD(DeleteAllItems, (), ())
    FORWARD(SetUINT32, (REFGUID k, UINT32 v), (k, v))
    FORWARD(SetUINT64, (REFGUID k, UINT64 v), (k, v))
    FORWARD(SetDouble, (REFGUID k, double v), (k, v))
    FORWARD(SetGUID, (REFGUID k, REFGUID v), (k, v))
    FORWARD(SetString, (REFGUID k, LPCWSTR v), (k, v))
    FORWARD(SetBlob, (REFGUID k, const UINT8 *b, UINT32 n), (k, b, n))
    FORWARD(SetUnknown, (REFGUID k, IUnknown *u), (k, u))
    FORWARD(LockStore, (), ())
    FORWARD(UnlockStore, (), ())
    FORWARD(GetCount, (UINT32 * n), (n))
    FORWARD(GetItemByIndex, (UINT32 i, GUID *k, PROPVARIANT *v), (i, k, v))
    FORWARD(CopyAllItems, (IMFAttributes * d), (d))
#undef FORWARD

  private:
    virtual ~EncoderActivate() = default;
    LONG refs_ = 1;
    // Owned by this object: created in the constructor and released together with the last
    // reference.
    IMFAttributes *attrs_ = nullptr;
};

// ---- the recording sink writer ----------------------------------------------------------
class RecordingSinkWriter : public IMFSinkWriter {
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **out) override {
        // Callers that ask for any other interface, such as a later version of the writer, are
        // refused.
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IMFSinkWriter)) {
            *out = static_cast<IMFSinkWriter *>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&refs_); }
    ULONG STDMETHODCALLTYPE Release() override {
        LONG n = InterlockedDecrement(&refs_);
        if (n == 0) {
            // Stays false while anyone still holds a reference, so a test can tell that the writer
            // was really let go.
            g_rec.writerReleased = true;
            // Null unless a video input type was set and an encoder was activated for it.
            if (encoder_) encoder_->Release();
            delete this;
        }
        return n;
    }

    HRESULT STDMETHODCALLTYPE AddStream(IMFMediaType *type, DWORD *index) override {
        *index = static_cast<DWORD>(g_rec.outputTypes.size());
        // The index handed out is the size before this push, so the first stream is 0 and the
        // second 1. The list lives in the recording, not in the writer, so numbering goes on
        // across writers until the recording is reset.
        g_rec.outputTypes.push_back(describe(type));
        g_rec.calls.push_back("AddStream " + std::to_string(*index));
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE SetInputMediaType(DWORD index, IMFMediaType *type,
                                                IMFAttributes *parameters) override {
        // Logged before the index is checked, so refused calls show up in the order of calls too.
        g_rec.calls.push_back("SetInputMediaType " + std::to_string(index) +
                              (parameters ? " with parameters" : ""));
        // A stream has to be added before its input type can be set; outputTypes holds one entry
        // per added stream.
        if (index >= g_rec.outputTypes.size()) return MF_E_INVALIDSTREAMNUMBER;
        g_rec.inputTypes[index] = describe(type);
        GUID major{};
        // If the type has no major type, the GUID stays zero and the stream is treated like audio
        // below.
        type->GetGUID(MF_MT_MAJOR_TYPE, &major);
        // Only video goes on to look for an encoder; other streams are accepted as they are.
        if (!IsEqualGUID(major, MFMediaType_Video)) return S_OK;
        return findEncoder(type);
    }

    HRESULT STDMETHODCALLTYPE BeginWriting() override {
        g_rec.calls.push_back("BeginWriting");
        // Runs in the middle of the job, after the streams are set up and before the scripted
        // result is checked, so it fires even when this call is going to fail.
        if (g_rec.duringJob) g_rec.duringJob();
        if (g_rec.outputTypes.empty()) return MF_E_INVALIDREQUEST;
        if (FAILED(g_rec.beginResult)) return g_rec.beginResult;
        // WriteSample and Finalize refuse to work until this is set, so a job that skips or fails
        // BeginWriting gets errors from both.
        begun_ = true;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE WriteSample(DWORD index, IMFSample *sample) override {
        // Counts each attempt, refused ones included, over all streams together. failWriteAt is
        // compared with this zero-based number, so 2 fails the third write whichever stream it
        // goes to.
        int n = writes_++;
        g_rec.calls.push_back("WriteSample " + std::to_string(index));
        if (!begun_ || index >= g_rec.outputTypes.size()) return MF_E_INVALIDREQUEST;
        if (n == g_rec.failWriteAt) return E_FAIL;
        SampleRecord r{};
        r.stream = index;
        sample->GetBufferCount(&r.buffers);
        // The results are kept next to the values, so a test can tell a sample whose time was
        // never set from one at time 0.
        r.timeResult = sample->GetSampleTime(&r.time);
        r.durationResult = sample->GetSampleDuration(&r.duration);
        // This adds a reference to the buffer, which the record keeps until releaseSamples. Only
        // the first buffer is copied; the count above shows whether there were more.
        if (SUCCEEDED(sample->GetBufferByIndex(0, &r.buffer))) {
            BYTE *p;
            DWORD length = 0;
            if (SUCCEEDED(r.buffer->Lock(&p, nullptr, &length))) {
                // The bytes are copied at the time of the call, so later writes to the same buffer
                // do not change the record. The length is the buffer's current length, not its
                // capacity.
                r.bytes.assign(reinterpret_cast<char *>(p), length);
                r.buffer->Unlock();
            }
        }
        // Keeps the sample alive after the caller releases it, so that a test can still inspect it
        // once the job is over.
        sample->AddRef();
        r.sample = sample;
        // The stored copy takes over both references, as the local record releases nothing when it
        // goes out of scope.
        g_rec.samples.push_back(r);
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE SendStreamTick(DWORD, LONGLONG) override {
        g_rec.calls.push_back("SendStreamTick");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PlaceMarker(DWORD, void *) override {
        g_rec.calls.push_back("PlaceMarker");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE NotifyEndOfSegment(DWORD index) override {
        char text[40];
        // Hex keeps the special stream indexes readable: 0xfffffffe is logged as
        // "NotifyEndOfSegment fffffffe". That longest form takes 28 bytes with its terminator and
        // fits the buffer.
        std::snprintf(text, sizeof text, "NotifyEndOfSegment %lx",
                      static_cast<unsigned long>(index));
        g_rec.calls.push_back(text);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Flush(DWORD) override {
        g_rec.calls.push_back("Flush");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Finalize() override {
        g_rec.calls.push_back("Finalize");
        // The scripted result counts only after a successful BeginWriting; the call itself is
        // logged either way.
        return begun_ ? g_rec.finalizeResult : MF_E_INVALIDREQUEST;
    }
    HRESULT STDMETHODCALLTYPE GetServiceForStream(DWORD, REFGUID, REFIID, void **) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetStatistics(DWORD, MF_SINK_WRITER_STATISTICS *) override {
        return E_NOTIMPL;
    }

  private:
    virtual ~RecordingSinkWriter() = default;

    // As the platform's writer does: take the best local encoder for these types.
    HRESULT findEncoder(IMFMediaType *input) {
        // The subtype stays GUID_NULL if the input type does not carry one.
        MFT_REGISTER_TYPE_INFO in = {MFMediaType_Video, GUID_NULL};
        input->GetGUID(MF_MT_SUBTYPE, &in.guidSubtype);
        MFT_REGISTER_TYPE_INFO out = {MFMediaType_Video, MFVideoFormat_H264};
        IMFActivate **found = nullptr;
        UINT32 count = 0;
        // This call goes through the test program's own import, not the plug-in's patched one, so
        // it is the platform that answers and fakeEnum logs nothing. It can find an encoder the
        // plug-in registered only if fakeRegister forwarded that registration.
        HRESULT hr =
            MFTEnumEx(MFT_CATEGORY_VIDEO_ENCODER,
                      MFT_ENUM_FLAG_SYNCMFT | MFT_ENUM_FLAG_LOCALMFT | MFT_ENUM_FLAG_SORTANDFILTER,
                      &in, &out, &found, &count);
        // Set before the attempt, so that this is the answer when the search fails or finds
        // nothing.
        g_rec.encoderResult = MF_E_TOPO_CODEC_NOT_FOUND;
        // Only local encoders are offered here (the platform has none of its own), and the
        // platform's activation objects for them carry no name; the first is taken.
        g_rec.encodersOffered = SUCCEEDED(hr) ? count : 0;
        // Activating here gives the writer its reference to the encoder, which it holds until its
        // own last Release.
        if (SUCCEEDED(hr) && count > 0)
            g_rec.encoderResult =
                found[0]->ActivateObject(IID_IMFTransform, reinterpret_cast<void **>(&encoder_));
        // The caller owns each activation object as well as the array around them. With nothing
        // found, the count is 0 and the pointer null, and CoTaskMemFree accepts null.
        for (UINT32 i = 0; i < count; ++i)
            found[i]->Release();
        CoTaskMemFree(found);
        // A missing encoder therefore makes SetInputMediaType fail, while other success codes are
        // flattened to S_OK.
        return SUCCEEDED(g_rec.encoderResult) ? S_OK : g_rec.encoderResult;
    }

    LONG refs_ = 1;
    bool begun_ = false;
    // Belongs to the writer, so a second writer starts counting from 0 again.
    int writes_ = 0;
    IMFTransform *encoder_ = nullptr;
};

// ---- the patched imports ----------------------------------------------------------------
decltype(&MFTRegisterLocal) realRegister = nullptr;
decltype(&MFTUnregisterLocal) realUnregister = nullptr;
decltype(&MFFrameRateToAverageTimePerFrame) realFrameRate = nullptr;

HRESULT WINAPI fakeCreateSinkWriter(LPCWSTR url, IMFByteStream *stream, IMFAttributes *attributes,
                                    IMFSinkWriter **writer) {
    // Counts the attempts, while writerObjects below counts the writers really made; a scripted
    // failure raises only the first.
    ++g_rec.writersCreated;
    g_rec.url = url ? url : L"";
    // Only whether a byte stream was passed is noted, which tells writing to a path from writing
    // to a stream.
    g_rec.byteStream = stream != nullptr;
    g_rec.writerAttributes = describe(attributes);
    if (FAILED(g_rec.createWriterResult)) return g_rec.createWriterResult;
    *writer = new RecordingSinkWriter;
    ++g_rec.writerObjects;
    return S_OK;
}

HRESULT WINAPI fakeEnum(GUID category, UINT32 flags, const MFT_REGISTER_TYPE_INFO *input,
                        const MFT_REGISTER_TYPE_INFO *output, IMFActivate ***found, UINT32 *count) {
    // For the input type only its presence is kept. The output GUIDs start as GUID_NULL and stay
    // so when the caller sets no output filter.
    EnumCall c{category, flags, input != nullptr, GUID_NULL, GUID_NULL};
    if (output) {
        c.outputMajor = output->guidMajorType;
        c.outputSubtype = output->guidSubtype;
    }
    g_rec.enums.push_back(c);
    *found = nullptr;
    *count = 0;
    // Both outputs are already cleared at this point, so a failed call leaves the caller with null
    // and 0.
    if (FAILED(g_rec.enumResult)) return g_rec.enumResult;
    // Finding nothing is a success with an empty result, so a caller has to look at the count and
    // not just at the result code.
    if (g_rec.enumCount == 0) return S_OK;
    // The caller frees the array with CoTaskMemFree, so it has to come from the matching
    // allocator. Each entry starts with one reference that the caller must release.
    auto **list = static_cast<IMFActivate **>(CoTaskMemAlloc(g_rec.enumCount * sizeof(void *)));
    for (UINT32 i = 0; i < g_rec.enumCount; ++i)
        list[i] = new EncoderActivate;
    *found = list;
    *count = g_rec.enumCount;
    return S_OK;
}

HRESULT WINAPI fakeRegister(IClassFactory *factory, REFGUID category, LPCWSTR name, UINT32 flags,
                            UINT32 inputs, const MFT_REGISTER_TYPE_INFO *input, UINT32 outputs,
                            const MFT_REGISTER_TYPE_INFO *output) {
    RegisterCall c{factory, category, name ? name : L"", flags, {}, {}};
    // The types are copied out because the caller's arrays need to last no longer than the call.
    for (UINT32 i = 0; i < inputs; ++i)
        c.inputs.push_back({input[i].guidMajorType, input[i].guidSubtype});
    for (UINT32 i = 0; i < outputs; ++i)
        c.outputs.push_back({output[i].guidMajorType, output[i].guidSubtype});
    g_rec.registers.push_back(c);
    // A scripted failure never reaches the platform, so nothing is left registered that would need
    // undoing.
    if (FAILED(g_rec.registerResult)) return g_rec.registerResult;
    // Without forwarding the plug-in sees success, yet the platform knows of no encoder, so a
    // later findEncoder cannot find this one.
    if (!g_rec.forwardRegistration) return S_OK;
    return realRegister(factory, category, name, flags, inputs, input, outputs, output);
}

HRESULT WINAPI fakeUnregister(IClassFactory *factory) {
    g_rec.unregisters.push_back(factory);
    // Scripted results are used up one per call, from the front. A failure is returned at once; a
    // success falls through to the normal path. With {E_FAIL, S_OK} the first call fails and the
    // second goes on as if nothing had been scripted.
    if (!g_rec.unregisterResults.empty()) {
        HRESULT hr = g_rec.unregisterResults.front();
        g_rec.unregisterResults.erase(g_rec.unregisterResults.begin());
        if (FAILED(hr)) return hr;
    }
    return g_rec.forwardRegistration ? realUnregister(factory) : S_OK;
}

HRESULT WINAPI fakeFrameRate(UINT32 rate, UINT32 scale, UINT64 *duration) {
    // Except for this switch the platform does the conversion, so tests see real frame durations.
    if (g_rec.frameRateFails) return E_INVALIDARG;
    return realFrameRate(rate, scale, duration);
}

void WINAPI fakeDebugString(LPCSTR text) {
    // The text is only recorded and not passed on to the debugger.
    g_rec.debugLines.push_back(text ? text : "");
}

} // namespace

std::string guidName(const GUID &g) {
    for (const NamedGuid &n : kNames)
        if (IsEqualGUID(*n.guid, g)) return n.name;
    char buf[64];
    // Prints the usual braced form in lower case: the first two bytes of Data4 make the fourth
    // group and the other six the fifth. That is 38 characters and a terminator.
    std::snprintf(buf, sizeof buf, "{%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}",
                  static_cast<unsigned long>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1],
                  g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return buf;
}

// Turns an attribute store into name and text pairs that tests can compare. Null attributes and a
// failed count give an empty map, so the two cannot be told apart from an empty store.
AttributeMap describe(IMFAttributes *attributes) {
    AttributeMap m;
    UINT32 count = 0;
    if (!attributes || FAILED(attributes->GetCount(&count))) return m;
    for (UINT32 i = 0; i < count; ++i) {
        GUID key;
        PROPVARIANT v;
        PropVariantInit(&v);
        if (FAILED(attributes->GetItemByIndex(i, &key, &v))) continue;
        std::string value;
        switch (v.vt) {
        case VT_UI4: value = std::to_string(v.ulVal); break;
        case VT_UI8:
            // Media types pack two 32-bit numbers into one such value, the first in the high half.
            // A frame size of 1920 by 1080 reads "1920,1080", and a frame rate of 30000 over 1001
            // reads "30000,1001".
            value = std::to_string(static_cast<UINT32>(v.uhVal.QuadPart >> 32)) + "," +
                    std::to_string(static_cast<UINT32>(v.uhVal.QuadPart));
            break;
        case VT_CLSID: value = guidName(*v.puuid); break;
        case VT_LPWSTR: value = utf8(v.pwszVal); break;
        // Types without a case keep their key and show just the type number: a double, VT_R8,
        // reads "vt 5".
        default: value = "vt " + std::to_string(v.vt);
        }
        m[guidName(key)] = value;
        // Frees the string or GUID that came with the item, so it has to wait until the value has
        // been turned into text.
        PropVariantClear(&v);
    }
    return m;
}

// Gives back the references taken in WriteSample. The pointers are cleared, so a second call does
// nothing, while the copied bytes and times stay readable.
void Recording::releaseSamples() {
    for (SampleRecord &s : samples) {
        if (s.buffer) s.buffer->Release();
        if (s.sample) s.sample->Release();
        s.buffer = nullptr;
        s.sample = nullptr;
    }
}

Recording &rec() {
    return g_rec;
}

// The stand-ins take the place of the platform's functions: the same types, conventions
// included.
static_assert(
    std::is_same_v<decltype(&fakeCreateSinkWriter), decltype(&MFCreateSinkWriterFromURL)>);
// installFakes casts the functions to void *, which hides any mismatch from the compiler. With a
// wrong calling convention, 32-bit code would return with an unbalanced stack.
static_assert(std::is_same_v<decltype(&fakeEnum), decltype(&MFTEnumEx)>);
static_assert(std::is_same_v<decltype(&fakeRegister), decltype(&MFTRegisterLocal)>);
static_assert(std::is_same_v<decltype(&fakeUnregister), decltype(&MFTUnregisterLocal)>);
static_assert(
    std::is_same_v<decltype(&fakeFrameRate), decltype(&MFFrameRateToAverageTimePerFrame)>);
static_assert(std::is_same_v<decltype(&fakeDebugString), decltype(&OutputDebugStringA)>);

void resetRecording() {
    // This has to come before the assignment, which would otherwise overwrite the only pointers to
    // the samples and leak them.
    g_rec.releaseSamples();
    // Puts the scripted results back to their defaults as well, so a test has to script its
    // failures after this has run.
    g_rec = Recording();
}

// Patches the given module only. Each import is tried even if an earlier one failed, and the
// answer is true only when all six replacements returned an old pointer.
bool installFakes(HMODULE plugin) {
    bool ok = sim::replaceImport(plugin, "mfreadwrite.dll", "MFCreateSinkWriterFromURL",
                                 reinterpret_cast<void *>(fakeCreateSinkWriter)) != nullptr;
    ok &= sim::replaceImport(plugin, "mfplat.dll", "MFTEnumEx",
                             reinterpret_cast<void *>(fakeEnum)) != nullptr;
    void *r = sim::replaceImport(plugin, "mfplat.dll", "MFTRegisterLocal",
                                 reinterpret_cast<void *>(fakeRegister));
    void *u = sim::replaceImport(plugin, "mfplat.dll", "MFTUnregisterLocal",
                                 reinterpret_cast<void *>(fakeUnregister));
    void *f = sim::replaceImport(plugin, "mfplat.dll", "MFFrameRateToAverageTimePerFrame",
                                 reinterpret_cast<void *>(fakeFrameRate));
    ok &= sim::replaceImport(plugin, "kernel32.dll", "OutputDebugStringA",
                             reinterpret_cast<void *>(fakeDebugString)) != nullptr;
    // A null result leaves the pointer from an earlier installation in place.
    if (r) realRegister = reinterpret_cast<decltype(realRegister)>(r);
    if (u) realUnregister = reinterpret_cast<decltype(realUnregister)>(u);
    if (f) realFrameRate = reinterpret_cast<decltype(realFrameRate)>(f);
    return ok && r && u && f;
}
